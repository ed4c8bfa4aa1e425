/* The floor: exactly the host calls that romlist's required access pattern
 * needs, and nothing else, so that romlist's time can be set against what
 * the pattern itself costs.
 *
 * Per record read: the open of the area file by its host path, one
 * 4096-byte positioned read, the close. The open asks for read-only, the
 * first access mode romlist asks for: one open per record.
 * Once at the start: the same open and read of record 1, the length of the
 * file, the close. Per CD: the open of the list (its creation when it is
 * missing), the cut to length 0, one write per line text and one per line
 * end, the cut at the end that closing a written file makes, the close, and
 * the delete of a list that got no line. No progress rows, no path
 * translation, no letter-case resolution.
 *
 * Started like romlist: no arguments, romlist.cfg (host paths) in the
 * current directory. Any failure ends it with status 1 and a message. */

#include "bench_config.h"

#include <stdint.h>
#include <sys/stat.h>

enum { recordLength = 4096, offlineCdOffset = 1272 };

static unsigned char record[recordLength];

static int OpenArea(const char* path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        BenchFail("cannot open", path);
    return fd;
}

static void ReadRecord(int fd, long n, const char* path)
{
    ssize_t got = pread(fd, record, recordLength, (off_t)(n - 1) * recordLength);
    if (got < 0)
        BenchFail("cannot read", path);
    if (got < recordLength)
        memset(record + got, 0, (size_t)(recordLength - got));
}

static void WriteAll(int fd, const char* bytes, size_t count, const char* path)
{
    if (write(fd, bytes, count) != (ssize_t)count)
        BenchFail("cannot write", path);
}

int main(void)
{
    static struct BenchConfig config;
    BenchReadConfig(&config);
    char areaPath[benchPathLength + 32];
    snprintf(areaPath, sizeof areaPath, "%s/MWORK/FAREA.DAT", config.baseDir);

    int area = OpenArea(areaPath);
    ReadRecord(area, 1, areaPath);
    struct stat info;
    if (fstat(area, &info) != 0)
        BenchFail("cannot measure", areaPath);
    close(area);
    const long areaCount = (long)(info.st_size / recordLength);

    char listPath[benchPathLength + 32];
    for (long cd = 1; cd <= config.cdCount; ++cd) {
        BenchListPath(&config, cd, listPath);
        int list = open(listPath, O_WRONLY | O_CLOEXEC);
        if (list < 0 && errno == ENOENT)
            list = open(listPath, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (list < 0)
            BenchFail("cannot open", listPath);
        if (ftruncate(list, 0) != 0)
            BenchFail("cannot cut", listPath);
        off_t length = 0;
        for (long n = 1; n <= areaCount; ++n) {
            area = OpenArea(areaPath);
            ReadRecord(area, n, areaPath);
            int16_t offlineCd
                = (int16_t)(record[offlineCdOffset] | record[offlineCdOffset + 1] << 8);
            if (offlineCd == cd) {
                char digits[24];
                size_t count = BenchDigits(n, digits);
                WriteAll(list, digits, count, listPath);
                WriteAll(list, "\r\n", 2, listPath);
                length += (off_t)count + 2;
            }
            close(area);
        }
        if (ftruncate(list, length) != 0)
            BenchFail("cannot cut", listPath);
        if (close(list) != 0)
            BenchFail("cannot close", listPath);
        if (length == 0 && unlink(listPath) != 0)
            BenchFail("cannot delete", listPath);
    }
    return 0;
}
