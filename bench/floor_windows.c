/* The floor on Windows: exactly the host calls that romlist's required
 * access pattern needs there, and nothing else, as bench/floor.c is on
 * POSIX.
 *
 * Per record read: CreateFileW of the area file (read-only, the first
 * access mode romlist asks for, sharing reading, writing and deleting, as
 * DOS's "deny none"), one 4096-byte ReadFile at the record's position (an
 * OVERLAPPED offset), CloseHandle. Once at the start: the same open and
 * read of record 1, GetFileSizeEx, the close. Per CD: CreateFileW of the
 * list (OPEN_EXISTING, then CREATE_NEW when it is missing), the cut to
 * length 0 (SetFilePointerEx, SetEndOfFile), one WriteFile at its position
 * per line text and one per line end, the cut at the end, CloseHandle, and
 * DeleteFileW of a list that got no line. No progress rows, no drive or
 * letter-case resolution, no check of what a list is.
 *
 * Started like romlist: no arguments, romlist.cfg (Windows paths) in the
 * current directory. Any failure ends it with status 1 and a message. */

#include <windows.h>

#include "bench_config.h"

enum { recordLength = 4096, offlineCdOffset = 1272 };
static const DWORD denyNone = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

static unsigned char record[recordLength];

static void Fail(const char* what, const char* path)
{
    fprintf(stderr, "%s %s: Windows error %lu\n", what, path, GetLastError());
    exit(1);
}

static void Wide(const char* path, wchar_t* wide)
{
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, benchPathLength + 32) == 0)
        Fail("cannot convert", path);
}

static HANDLE OpenArea(const wchar_t* wide, const char* path)
{
    HANDLE handle = CreateFileW(wide, GENERIC_READ, denyNone, NULL, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, NULL);
    if (handle == INVALID_HANDLE_VALUE)
        Fail("cannot open", path);
    return handle;
}

static OVERLAPPED At(long long position)
{
    OVERLAPPED where;
    memset(&where, 0, sizeof where);
    where.Offset = (DWORD)position;
    where.OffsetHigh = (DWORD)(position >> 32);
    return where;
}

static void ReadRecord(HANDLE handle, long n, const char* path)
{
    OVERLAPPED where = At((long long)(n - 1) * recordLength);
    DWORD got = 0;
    if (!ReadFile(handle, record, recordLength, &got, &where) && GetLastError() != ERROR_HANDLE_EOF)
        Fail("cannot read", path);
    if (got < recordLength)
        memset(record + got, 0, (size_t)(recordLength - got));
}

static void WriteAt(HANDLE handle, const char* bytes, DWORD count, long long position,
                    const char* path)
{
    OVERLAPPED where = At(position);
    DWORD written = 0;
    if (!WriteFile(handle, bytes, count, &written, &where) || written != count)
        Fail("cannot write", path);
}

static void Cut(HANDLE handle, long long position, const char* path)
{
    LARGE_INTEGER at;
    at.QuadPart = position;
    if (!SetFilePointerEx(handle, at, NULL, FILE_BEGIN) || !SetEndOfFile(handle))
        Fail("cannot cut", path);
}

int main(void)
{
    static struct BenchConfig config;
    static char text[3 * benchPathLength];
    HANDLE file = CreateFileW(L"romlist.cfg", GENERIC_READ, denyNone, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    DWORD got = 0;
    if (file == INVALID_HANDLE_VALUE || !ReadFile(file, text, sizeof text, &got, NULL))
        Fail("cannot read", "romlist.cfg");
    CloseHandle(file);
    BenchParseConfig(text, got, &config);

    static char areaPath[benchPathLength + 32];
    static wchar_t areaWide[benchPathLength + 32];
    snprintf(areaPath, sizeof areaPath, "%s\\MWORK\\FAREA.DAT", config.baseDir);
    Wide(areaPath, areaWide);

    HANDLE area = OpenArea(areaWide, areaPath);
    ReadRecord(area, 1, areaPath);
    LARGE_INTEGER size;
    if (!GetFileSizeEx(area, &size))
        Fail("cannot measure", areaPath);
    CloseHandle(area);
    const long areaCount = (long)(size.QuadPart / recordLength);

    static char listPath[benchPathLength + 32];
    static wchar_t listWide[benchPathLength + 32];
    for (long cd = 1; cd <= config.cdCount; ++cd) {
        BenchListPath(&config, cd, listPath);
        Wide(listPath, listWide);
        HANDLE list = CreateFileW(listWide, GENERIC_WRITE, denyNone, NULL, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, NULL);
        if (list == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND)
            list = CreateFileW(listWide, GENERIC_WRITE, denyNone, NULL, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, NULL);
        if (list == INVALID_HANDLE_VALUE)
            Fail("cannot open", listPath);
        Cut(list, 0, listPath);
        long long length = 0;
        for (long n = 1; n <= areaCount; ++n) {
            area = OpenArea(areaWide, areaPath);
            ReadRecord(area, n, areaPath);
            short offlineCd = (short)(record[offlineCdOffset] | record[offlineCdOffset + 1] << 8);
            if (offlineCd == cd) {
                char digits[24];
                size_t count = BenchDigits(n, digits);
                WriteAt(list, digits, (DWORD)count, length, listPath);
                WriteAt(list, "\r\n", 2, length + (long long)count, listPath);
                length += (long long)count + 2;
            }
            CloseHandle(area);
        }
        Cut(list, length, listPath);
        if (!CloseHandle(list))
            Fail("cannot close", listPath);
        if (length == 0 && !DeleteFileW(listWide))
            Fail("cannot delete", listPath);
    }
    return 0;
}
