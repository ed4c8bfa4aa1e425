#include "platform/dos_file.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <windows.h>

#include <gtest/gtest.h>

#include "area/area.h"
#include "common/configuration.h"
#include "files.h"
#include "platform/drive_variable.h"
#include "platform/failure_note.h"
#include "platform/windows/host_calls.h"
#include "run_end.h"
#include "temp_dir.h"

namespace {

// A scratch directory mapped as drive Q:, the host calls' table and the
// files the layer keeps put back after every test.
class WindowsFiles : public ::testing::Test {
protected:
    TempDir scratch {"romlist-windows"};
    HostCallsKept table;

    void SetUp() override
    {
        _putenv_s("ROMLIST_DRIVE_Q", scratch.path.c_str());
        ForgetDriveVariables();
        ResetHostCallCounts();
    }
    void TearDown() override
    {
        CloseAllFiles();
        ForgetKeptFiles();
        _putenv_s("ROMLIST_DRIVE_Q", "");
        ForgetDriveVariables();
    }
};

TEST_F(WindowsFiles, ARecordReadIsThreeHostCallsAndTheNameIsMadeWholeOnce)
{
    WriteBytes(scratch / "FAREA.DAT", "0123456789");
    for (int round = 0; round < 3; ++round) {
        Handle handle = noHandle;
        ASSERT_EQ(DosOpen("Q:\\FAREA.DAT", Access::readOnly, FileUse::records, handle),
                  ErrorNumber::none);
        DosSeek(handle, 4);
        char buffer[4];
        uint32_t got = 0;
        ASSERT_EQ(DosRead(handle, buffer, sizeof buffer, got), ErrorNumber::none);
        EXPECT_EQ(std::string(buffer, got), "4567");
        ASSERT_EQ(DosClose(handle), ErrorNumber::none);
    }
    const HostCallCount count = CountHostCalls();
    EXPECT_EQ(count.open, 3U);
    EXPECT_EQ(count.io, 3U);
    EXPECT_EQ(count.close, 3U);
    EXPECT_EQ(TotalHostCalls(), 9U);
    EXPECT_EQ(host.GetFullPathNameW.count.load(), 1U);
}

// Every CD's list is opened, set against the area file and deleted by
// name, the two names in turn: each is made whole once, and each use finds
// its own file.
TEST_F(WindowsFiles, AListAndTheAreaFileInTurnAreEachMadeWholeOnce)
{
    WriteBytes(scratch / "FAREA.DAT", "area");
    for (const char* list : {"Q:\\CD1.LST", "Q:\\CD2.LST", "Q:\\CD3.LST"}) {
        SCOPED_TRACE(list);
        Handle handle = noHandle;
        ASSERT_EQ(DosOpenList(list, handle), ErrorNumber::none);
        const FileIdentity written = DosIdentity(handle);
        ASSERT_EQ(DosKeepNamedFromList("Q:\\FAREA.DAT", KeptFile::areaFile, handle),
                  ErrorNumber::none);
        ASSERT_NE(handle, noHandle);
        ASSERT_EQ(DosClose(handle), ErrorNumber::none);
        EXPECT_EQ(DosDelete(list, written), ErrorNumber::none);
        EXPECT_FALSE(std::filesystem::exists(scratch / (list + 3)));
    }
    EXPECT_EQ(ReadBytes(scratch / "FAREA.DAT"), "area");
    EXPECT_EQ(host.GetFullPathNameW.count.load(), 4U); // the area file once, each list once
}

TEST_F(WindowsFiles, AReadHandedOverInPiecesIsContinuedToTheEnd)
{
    WriteBytes(scratch / "FAREA.DAT", "abcdefghij");
    host.ReadFile.call
        = +[](HANDLE file, LPVOID buffer, DWORD count, LPDWORD got, LPOVERLAPPED at) {
              return ::ReadFile(file, buffer, std::min<DWORD>(count, 3), got, at);
          };
    Handle handle = noHandle;
    ASSERT_EQ(DosOpen("Q:\\FAREA.DAT", Access::readOnly, FileUse::records, handle),
              ErrorNumber::none);
    DosSeek(handle, 2);
    char buffer[16];
    uint32_t got = 0;
    ASSERT_EQ(DosRead(handle, buffer, sizeof buffer, got), ErrorNumber::none);
    // Only the bytes past the end are missing: the pieces are joined.
    EXPECT_EQ(std::string(buffer, got), "cdefghij");
    EXPECT_EQ(DosPosition(handle), 10U);
}

// The area file cut in place after its records were counted: a counted
// record that comes back short ends the run with 62 at the record's read,
// the note naming the file as Windows opened it, as on every host; the
// partial record behind the count still reads as bytes and zeros.
TEST_F(WindowsFiles, ACountedRecordOfAnAreaFileCutUnderTheRunIs62)
{
    std::filesystem::create_directory(scratch / "MWORK");
    const std::string path = scratch / "MWORK\\FAREA.DAT";
    WriteBytes(path, std::string(2 * 4096 + 10, '\x01'));
    baseDir = "Q:";
    RunEndCatcher catcher;
    LoadArea(1);
    ASSERT_EQ(AreaCount(), 2);
    CloseAreaFile();
    EXPECT_EQ(EndStatus([] {
                  LoadArea(3);
                  CloseAreaFile();
              }),
              -1);
    std::filesystem::resize_file(path, 4096 + 1272);
    ForgetFailure();
    EXPECT_EQ(EndStatus([] { LoadArea(2); }), 62);
    EXPECT_EQ(currentStep, 65584U);
    EXPECT_EQ(failureNote.number, ErrorNumber {62});
    ASSERT_NE(failureNote.what, nullptr);
    EXPECT_EQ(std::string(failureNote.what),
              "record 2 of the 2 counted lies past its end now (the file changed under the run)");
    EXPECT_NE(NotedText(failureNote.path).find("FAREA.DAT"), std::string::npos)
        << NotedText(failureNote.path);
    ForgetAreaFile();
}

TEST_F(WindowsFiles, AWriteIsContinuedUntilStoredAndOneStoringNothingIsADiskFull)
{
    Handle handle = noHandle;
    ASSERT_EQ(DosOpenList("Q:\\CD1.LST", handle), ErrorNumber::none);
    host.WriteFile.call
        = +[](HANDLE file, LPCVOID buffer, DWORD count, LPDWORD stored, LPOVERLAPPED at) {
              return ::WriteFile(file, buffer, std::min<DWORD>(count, 2), stored, at);
          };
    ASSERT_EQ(DosWrite(handle, "12345\r\n", 7), ErrorNumber::none);
    host.WriteFile.call = +[](HANDLE, LPCVOID, DWORD, LPDWORD stored, LPOVERLAPPED) {
        *stored = 0;
        return TRUE;
    };
    EXPECT_EQ(DosWrite(handle, "6\r\n", 3), ErrorNumber::diskFull);
    host.WriteFile = table.saved.WriteFile;
    ASSERT_EQ(DosClose(handle), ErrorNumber::none);
    EXPECT_EQ(ReadBytes(scratch / "CD1.LST"), "12345\r\n");
}

// A Windows error, as CreateFileW would give it, and what the open reports.
struct OpenRefusal {
    DWORD error;
    ErrorNumber expected;
};

TEST_F(WindowsFiles, AnOpenRefusedByWindowsIsReportedByTheDosTable)
{
    static DWORD refusal = 0;
    host.CreateFileW.call
        = +[](LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
              SetLastError(refusal);
              return INVALID_HANDLE_VALUE;
          };
    const OpenRefusal cases[] = {
        {ERROR_FILE_NOT_FOUND, ErrorNumber::fileNotFound},
        {ERROR_PATH_NOT_FOUND, ErrorNumber::pathNotFound},
        {ERROR_ACCESS_DENIED, ErrorNumber::accessDenied},
        {ERROR_SHARING_VIOLATION, ErrorNumber::permissionDenied},
        {ERROR_LOCK_VIOLATION, ErrorNumber::permissionDenied},
        {ERROR_TOO_MANY_OPEN_FILES, ErrorNumber::tooManyFiles},
        {ERROR_NOT_READY, ErrorNumber::diskNotReady},
        {ERROR_WRITE_PROTECT, ErrorNumber::permissionDenied},
        {ERROR_NOT_ENOUGH_MEMORY, ErrorNumber::outOfMemory},
        {ERROR_OUTOFMEMORY, ErrorNumber::outOfMemory},
        {ERROR_INVALID_NAME, ErrorNumber::pathNotFound},
        {ERROR_FILENAME_EXCED_RANGE, ErrorNumber::pathNotFound},
        {ERROR_DISK_FULL, ErrorNumber::accessDenied},
        {ERROR_FILE_EXISTS, ErrorNumber::accessDenied},
        // A file whose delete is pending: nobody may open it, and it is gone
        // as soon as its last holder closes it.
        {ERROR_DELETE_PENDING, ErrorNumber::accessDenied},
        {ERROR_BAD_NETPATH, ErrorNumber::diskNotReady},
        {ERROR_INVALID_FUNCTION, ErrorNumber::accessDenied},
        {ERROR_NOT_SUPPORTED, ErrorNumber::deviceFault},
    };
    for (const OpenRefusal& c : cases) {
        refusal = c.error;
        Handle handle = noHandle;
        EXPECT_EQ(DosOpen("Q:\\FAREA.DAT", Access::readOnly, FileUse::records, handle), c.expected)
            << "Windows error " << c.error;
        EXPECT_EQ(failureNote.hostError, static_cast<int>(c.error));
        EXPECT_EQ(handle, noHandle);
    }
}

TEST_F(WindowsFiles, AWriteThatFindsTheDiskFullIs61AndAFailingReadIsARead72)
{
    Handle list = noHandle;
    ASSERT_EQ(DosOpenList("Q:\\CD1.LST", list), ErrorNumber::none);
    host.WriteFile.call = +[](HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED) {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    };
    EXPECT_EQ(DosWrite(list, "1\r\n", 3), ErrorNumber::diskFull);
    WriteBytes(scratch / "FAREA.DAT", "x");
    Handle records = noHandle;
    ASSERT_EQ(DosOpen("Q:\\FAREA.DAT", Access::readOnly, FileUse::records, records),
              ErrorNumber::none);
    host.ReadFile.call = +[](HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED) {
        SetLastError(ERROR_IO_DEVICE);
        return FALSE;
    };
    char byte;
    uint32_t got = 0;
    EXPECT_EQ(DosRead(records, &byte, 1, got), ErrorNumber::diskMediaError);
}

TEST_F(WindowsFiles, DeviceNamesAreRefusedBeforeAnyHostCall)
{
    const char* devices[] = {"CON",      "nul",   "Q:\\LISTS\\COM1.LST",  "lpt9.txt",
                             "Q:\\AUX ", "Q:prn", "\\\\.\\PhysicalDrive0"};
    for (const char* name : devices) {
        Handle handle = noHandle;
        EXPECT_EQ(DosOpenList(name, handle), ErrorNumber::accessDenied) << name;
        EXPECT_EQ(handle, noHandle);
    }
    EXPECT_EQ(host.CreateFileW.count.load(), 0U);
    // Names that only begin like a device's are files.
    for (const char* name : {"Q:\\CONSOLE.LST", "Q:\\COM10", "Q:\\NULL.DAT"}) {
        Handle handle = noHandle;
        EXPECT_EQ(DosOpenList(name, handle), ErrorNumber::none) << name;
        DosClose(handle);
    }
}

TEST_F(WindowsFiles, TheRefusedNamesAreThoseOfEveryHost)
{
    for (const std::string& name :
         {std::string(), std::string("Q:\\*.LST"), std::string("Q:\\CD?.LST"),
          std::string("Q:\\A\0B", 6), "Q:\\" + std::string(253, 'A')}) {
        Handle handle = noHandle;
        EXPECT_EQ(DosOpenList(name, handle), ErrorNumber::badFileName) << name.size();
    }
    EXPECT_EQ(TotalHostCalls(), 0U);
}

TEST_F(WindowsFiles, AListThatIsAHardLinkOfAKeptFileIsRefusedAndLeftAsItWas)
{
    WriteBytes(scratch / "romlist.cfg", "C:\\\r\nC:\\\r\n1\r\n");
    Handle configuration = noHandle;
    ASSERT_EQ(DosOpen("Q:\\romlist.cfg", Access::readOnly, FileUse::input, configuration),
              ErrorNumber::none);
    ASSERT_EQ(DosKeepFromLists(configuration, KeptFile::configuration), ErrorNumber::none);
    std::filesystem::create_hard_link(scratch / "romlist.cfg", scratch / "CD1.LST");
    Handle list = noHandle;
    EXPECT_EQ(DosOpenList("Q:\\CD1.LST", list), ErrorNumber::accessDenied);
    EXPECT_EQ(list, noHandle);
    EXPECT_EQ(ReadBytes(scratch / "romlist.cfg"), "C:\\\r\nC:\\\r\n1\r\n");
}

TEST_F(WindowsFiles, AnEmptyListIsDeletedOnlyWhileItsNameNamesTheFileWritten)
{
    Handle list = noHandle;
    ASSERT_EQ(DosOpenList("Q:\\CD1.LST", list), ErrorNumber::none);
    const FileIdentity first = DosIdentity(list);
    ASSERT_TRUE(first.known);
    ASSERT_EQ(DosClose(list), ErrorNumber::none);
    // Another file in its place meanwhile: not the run's, so not deleted.
    // (The run's is kept under another name, so that the new file cannot
    // have its index.)
    std::filesystem::rename(scratch / "CD1.LST", scratch / "CD1.OLD");
    WriteBytes(scratch / "CD1.LST", "not the run's");
    EXPECT_EQ(DosDelete("Q:\\CD1.LST", first), ErrorNumber::accessDenied);
    EXPECT_EQ(ReadBytes(scratch / "CD1.LST"), "not the run's");

    ASSERT_EQ(DosOpenList("Q:\\CD2.LST", list), ErrorNumber::none);
    const FileIdentity second = DosIdentity(list);
    ASSERT_EQ(DosClose(list), ErrorNumber::none);
    EXPECT_EQ(DosDelete("Q:\\CD2.LST", second), ErrorNumber::none);
    EXPECT_FALSE(PathExists(scratch / "CD2.LST"));
    EXPECT_EQ(DosDelete("Q:\\CD2.LST", second), ErrorNumber::fileNotFound);
    MakeDirectory(scratch / "CD3.LST");
    EXPECT_EQ(DosDelete("Q:\\CD3.LST", second), ErrorNumber::fileNotFound);
    EXPECT_TRUE(PathExists(scratch / "CD3.LST"));
}

TEST_F(WindowsFiles, ACutEndsTheListAtThePosition)
{
    WriteBytes(scratch / "CD1.LST", "1\r\n2\r\n3\r\n");
    Handle list = noHandle;
    ASSERT_EQ(DosOpenList("Q:\\CD1.LST", list), ErrorNumber::none);
    DosSeek(list, 3);
    ASSERT_EQ(DosWrite(list, nullptr, 0), ErrorNumber::none);
    EXPECT_EQ(ReadBytes(scratch / "CD1.LST"), "1\r\n");
    // The close cuts at the position as well: a list ends where its last
    // whole line does.
    ASSERT_EQ(DosWrite(list, "7\r\n", 3), ErrorNumber::none);
    ASSERT_EQ(DosClose(list), ErrorNumber::none);
    EXPECT_EQ(ReadBytes(scratch / "CD1.LST"), "1\r\n7\r\n");
}

TEST_F(WindowsFiles, PathsPastTheOld260CharacterLimitWork)
{
    std::string deep = scratch.path;
    while (deep.size() < 400)
        deep += "/" + std::string(60, 'd');
    MakeDirectory(deep);
    _putenv_s("ROMLIST_DRIVE_Q", deep.c_str());
    ForgetDriveVariables();
    Handle list = noHandle;
    ASSERT_EQ(DosOpenList("Q:\\CD1.LST", list), ErrorNumber::none);
    ASSERT_EQ(DosWrite(list, "1\r\n", 3), ErrorNumber::none);
    ASSERT_EQ(DosClose(list), ErrorNumber::none);
    EXPECT_EQ(
        ReadBytes("\\\\?\\" + std::filesystem::path(deep + "/CD1.LST").make_preferred().string()),
        "1\r\n");
}

TEST_F(WindowsFiles, TheHostsTextOfAnErrorHasNoLineEndOrFullStop)
{
    char buffer[256];
    const std::string text = HostErrorText(ERROR_FILE_NOT_FOUND, buffer, sizeof buffer);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
    EXPECT_NE(text.back(), '.');
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // A buffer too small for the text keeps a whole, terminated start.
    char small[8];
    EXPECT_LT(std::string(HostErrorText(ERROR_FILE_NOT_FOUND, small, sizeof small)).size(), 8U);
}

TEST_F(WindowsFiles, OpenFilesMayBeRenamedAndDeletedByAnotherProgram)
{
    // The DOS "deny none": an updater that moves a new area file in, or
    // a user who removes a list, is never refused while the run has the
    // file open.
    WriteBytes(scratch / "FAREA.DAT", "records");
    Handle records = noHandle;
    ASSERT_EQ(DosOpen("Q:\\FAREA.DAT", Access::readOnly, FileUse::records, records),
              ErrorNumber::none);
    Handle list = noHandle;
    ASSERT_EQ(DosOpenList("Q:\\CD1.LST", list), ErrorNumber::none);
    std::error_code refused;
    std::filesystem::rename(scratch / "FAREA.DAT", scratch / "FAREA.OLD", refused);
    EXPECT_FALSE(refused) << refused.message();
    std::filesystem::remove(scratch / "CD1.LST", refused);
    EXPECT_FALSE(refused) << refused.message();
}

// Two files on two volumes that report the same serial number (0, as Wine
// gives every volume) and the same file index, with the link count given.
DWORD pretendLinks = 1;

void PretendOneIdentityForEveryFile()
{
    host.GetFileInformationByHandle.call = +[](HANDLE file, LPBY_HANDLE_FILE_INFORMATION info) {
        const BOOL ok = ::GetFileInformationByHandle(file, info);
        info->dwVolumeSerialNumber = 0;
        info->nFileIndexHigh = 0;
        info->nFileIndexLow = 7;
        info->nNumberOfLinks = pretendLinks;
        return ok;
    };
}

TEST_F(WindowsFiles, FilesWhoseIdentitiesAgreeAreOneOnlyWhenTheListHasOtherNames)
{
    struct {
        DWORD links;
        ErrorNumber expected;
    } const cases[] = {{1, ErrorNumber::none}, {2, ErrorNumber::accessDenied}};
    WriteBytes(scratch / "romlist.cfg", "C:\\\r\nC:\\\r\n1\r\n");
    WriteBytes(scratch / "FAREA.DAT", "records");
    PretendOneIdentityForEveryFile();
    for (const auto& c : cases) {
        pretendLinks = c.links;
        // As romlist.cfg.
        ForgetKeptFiles();
        Handle configuration = noHandle;
        ASSERT_EQ(DosOpen("Q:\\romlist.cfg", Access::readOnly, FileUse::input, configuration),
                  ErrorNumber::none);
        ASSERT_EQ(DosKeepFromLists(configuration, KeptFile::configuration), ErrorNumber::none);
        Handle list = noHandle;
        EXPECT_EQ(DosOpenList("Q:\\CD1.LST", list), c.expected) << "links " << c.links;
        CloseAllFiles();
        // As an earlier list of the run.
        ForgetKeptFiles();
        Handle earlier = noHandle;
        ASSERT_EQ(DosOpenList("Q:\\CD1.LST", earlier), ErrorNumber::none);
        EXPECT_EQ(DosOpenList("Q:\\CD2.LST", list), c.expected) << "links " << c.links;
        CloseAllFiles();
        // As the area file at a CD's own look.
        ForgetKeptFiles();
        list = noHandle;
        ASSERT_EQ(DosOpenList("Q:\\CD3.LST", list), ErrorNumber::none);
        EXPECT_EQ(DosKeepNamedFromList("Q:\\FAREA.DAT", KeptFile::areaFile, list), c.expected)
            << "links " << c.links;
        EXPECT_EQ(list == noHandle, c.expected != ErrorNumber::none);
        CloseAllFiles();
    }
    EXPECT_EQ(ReadBytes(scratch / "romlist.cfg"), "C:\\\r\nC:\\\r\n1\r\n");
    EXPECT_EQ(ReadBytes(scratch / "FAREA.DAT"), "records");
}

// A reparse point as Windows shows one, where Wine has none: the entry
// named pretendPoint.name opened as the reparse point itself carries the
// attribute and pretendPoint.tag. A name surrogate opened without
// FILE_FLAG_OPEN_REPARSE_POINT is followed to pretendPoint.target; any
// other tag is the file itself, the attribute shown whichever way it is
// opened; a write or cut through the point opened as itself goes around
// its filter, and is counted.
struct PretendPoint {
    std::wstring name;
    std::wstring target;
    DWORD tag = 0;
    std::vector<HANDLE> handles; // those open on the point
    std::vector<HANDLE> itself;  // those of them opened as the point itself
    int aroundTheFilter = 0;
};
PretendPoint pretendPoint;

bool OnPoint(HANDLE file)
{
    return std::find(pretendPoint.handles.begin(), pretendPoint.handles.end(), file)
        != pretendPoint.handles.end();
}

void PretendReparsePoint(const std::string& name, const std::string& target, DWORD tag)
{
    pretendPoint = {L"\\" + std::filesystem::path(name).wstring(),
                    std::filesystem::path(target).make_preferred().wstring(),
                    tag,
                    {},
                    {},
                    0};
    host.CreateFileW.call = +[](LPCWSTR path, DWORD rights, DWORD share,
                                LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                HANDLE model) {
        const std::wstring asked = path;
        const bool onPoint = asked.size() >= pretendPoint.name.size()
            && asked.compare(asked.size() - pretendPoint.name.size(), std::wstring::npos,
                             pretendPoint.name)
                == 0;
        const bool followed = (flags & FILE_FLAG_OPEN_REPARSE_POINT) == 0;
        const bool toTarget = onPoint && followed && IsReparseTagNameSurrogate(pretendPoint.tag);
        const HANDLE file
            = ::CreateFileW(toTarget ? (L"\\\\?\\" + pretendPoint.target).c_str() : path, rights,
                            share, security, disposition, flags, model);
        if (onPoint && !toTarget && file != INVALID_HANDLE_VALUE) {
            pretendPoint.handles.push_back(file);
            if (!followed)
                pretendPoint.itself.push_back(file);
        }
        return file;
    };
    host.WriteFile.call
        = +[](HANDLE file, LPCVOID buffer, DWORD count, LPDWORD stored, LPOVERLAPPED at) {
              if (std::find(pretendPoint.itself.begin(), pretendPoint.itself.end(), file)
                  != pretendPoint.itself.end())
                  ++pretendPoint.aroundTheFilter;
              return ::WriteFile(file, buffer, count, stored, at);
          };
    host.SetEndOfFile.call = +[](HANDLE file) {
        if (std::find(pretendPoint.itself.begin(), pretendPoint.itself.end(), file)
            != pretendPoint.itself.end())
            ++pretendPoint.aroundTheFilter;
        return ::SetEndOfFile(file);
    };
    host.GetFileInformationByHandle.call = +[](HANDLE file, LPBY_HANDLE_FILE_INFORMATION info) {
        const BOOL ok = ::GetFileInformationByHandle(file, info);
        if (OnPoint(file))
            info->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        return ok;
    };
    host.GetFileInformationByHandleEx.call
        = +[](HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size) {
              if (kind != FileAttributeTagInfo || !OnPoint(file))
                  return ::GetFileInformationByHandleEx(file, kind, info, size);
              *static_cast<FILE_ATTRIBUTE_TAG_INFO*>(info)
                  = {FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT, pretendPoint.tag};
              return TRUE;
          };
    host.CloseHandle.call = +[](HANDLE file) {
        std::erase(pretendPoint.handles, file);
        std::erase(pretendPoint.itself, file);
        return ::CloseHandle(file);
    };
}

struct Tag {
    const char* what;
    DWORD tag;
};

TEST_F(WindowsFiles, AReparsePointThatIsNoNameSurrogateIsTheFileItself)
{
    const Tag tags[] = {{"a synced folder's cloud file", 0x9000601AU},
                        {"a deduplication stub", 0x80000013U},
                        {"a storage-tier stub", 0xC0000004U}};
    for (const Tag& t : tags) {
        WriteBytes(scratch / "CD1.LST", "17\r\n2\r\n");
        WriteBytes(scratch / "FAREA.DAT", "records");
        PretendReparsePoint("CD1.LST", scratch / "ELSEWHERE", t.tag);
        Handle list = noHandle;
        ASSERT_EQ(DosOpenList("Q:\\CD1.LST", list), ErrorNumber::none) << t.what;
        const FileIdentity written = DosIdentity(list);
        ASSERT_EQ(DosWrite(list, "1\r\n", 3), ErrorNumber::none);
        ASSERT_EQ(DosClose(list), ErrorNumber::none);
        EXPECT_EQ(ReadBytes(scratch / "CD1.LST"), "1\r\n") << t.what;
        EXPECT_EQ(pretendPoint.aroundTheFilter, 0) << t.what << ": written around its filter";
        EXPECT_TRUE(pretendPoint.handles.empty()) << t.what << ": a handle left open";
        EXPECT_EQ(DosDelete("Q:\\CD1.LST", written), ErrorNumber::none) << t.what;
        EXPECT_FALSE(PathExists(scratch / "CD1.LST")) << t.what;

        // The same tag on the area file: read as the records it holds.
        PretendReparsePoint("FAREA.DAT", scratch / "ELSEWHERE", t.tag);
        Handle records = noHandle;
        ASSERT_EQ(DosOpen("Q:\\FAREA.DAT", Access::readOnly, FileUse::records, records),
                  ErrorNumber::none)
            << t.what;
        EXPECT_EQ(DosKeepFromLists(records, KeptFile::areaFile), ErrorNumber::none) << t.what;
        char buffer[16];
        uint32_t got = 0;
        ASSERT_EQ(DosRead(records, buffer, sizeof buffer, got), ErrorNumber::none);
        EXPECT_EQ(std::string(buffer, got), "records") << t.what;
        DosClose(records);
        ForgetKeptFiles();
        host = table.saved;
    }
}

TEST_F(WindowsFiles, ANameSurrogateIsNeitherWrittenNorDeleted)
{
    const Tag tags[]
        = {{"a symbolic link", IO_REPARSE_TAG_SYMLINK}, {"a junction", IO_REPARSE_TAG_MOUNT_POINT}};
    for (const Tag& t : tags) {
        WriteBytes(scratch / "CD1.LST", "the link\r\n");
        WriteBytes(scratch / "VICTIM", "not a list\r\n");
        PretendReparsePoint("CD1.LST", scratch / "VICTIM", t.tag);
        Handle list = noHandle;
        EXPECT_EQ(DosOpenList("Q:\\CD1.LST", list), ErrorNumber::accessDenied) << t.what;
        EXPECT_EQ(list, noHandle);
        DosClose(list);
        EXPECT_EQ(ReadBytes(scratch / "VICTIM"), "not a list\r\n") << t.what;
        EXPECT_EQ(ReadBytes(scratch / "CD1.LST"), "the link\r\n") << t.what;
        // Its delete: not a regular file, so no list (53).
        EXPECT_EQ(DosDelete("Q:\\CD1.LST", FileIdentity {}), ErrorNumber::fileNotFound) << t.what;
        EXPECT_TRUE(PathExists(scratch / "CD1.LST")) << t.what;
        EXPECT_TRUE(pretendPoint.handles.empty()) << t.what << ": a handle left open";
        host = table.saved;
    }
}

// The deletes a system may answer: the POSIX-semantics disposition
// refused with exRefusal (0: taken), the plain one counted.
DWORD exRefusal = 0;
DWORD exFlags = 0;
int plainDispositions = 0;

void AnswerDispositions()
{
    exFlags = 0;
    plainDispositions = 0;
    host.SetFileInformationByHandle.call
        = +[](HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size) {
              if (kind == FileDispositionInfo) {
                  ++plainDispositions;
                  return ::SetFileInformationByHandle(file, kind, info, size);
              }
              if (size != sizeof(FILE_DISPOSITION_INFO_EX)) {
                  SetLastError(ERROR_BAD_LENGTH);
                  return FALSE;
              }
              exFlags = static_cast<FILE_DISPOSITION_INFO_EX*>(info)->Flags;
              if (exRefusal != 0) {
                  SetLastError(exRefusal);
                  return FALSE;
              }
              // Wine has no POSIX semantics: the plain delete stands for it.
              FILE_DISPOSITION_INFO plain {TRUE};
              return ::SetFileInformationByHandle(file, FileDispositionInfo, &plain, sizeof plain);
          };
}

TEST_F(WindowsFiles, AnEmptyListIsDeletedWithThePosixSemanticsWhereTheSystemHasThem)
{
    struct {
        DWORD exRefusal;
        int plainDispositions;
        ErrorNumber expected;
    } const cases[] = {
        {0, 0, ErrorNumber::none},
        // Not supported there: the plain delete.
        {ERROR_INVALID_PARAMETER, 1, ErrorNumber::none},
        {ERROR_NOT_SUPPORTED, 1, ErrorNumber::none},
        {ERROR_INVALID_FUNCTION, 1, ErrorNumber::none},
        // A refusal is the delete's answer, not a reason to try another way.
        {ERROR_ACCESS_DENIED, 0, ErrorNumber::accessDenied},
    };
    AnswerDispositions();
    for (const auto& c : cases) {
        exRefusal = c.exRefusal;
        plainDispositions = 0;
        Handle list = noHandle;
        ASSERT_EQ(DosOpenList("Q:\\CD1.LST", list), ErrorNumber::none);
        const FileIdentity written = DosIdentity(list);
        ASSERT_EQ(DosClose(list), ErrorNumber::none);
        EXPECT_EQ(DosDelete("Q:\\CD1.LST", written), c.expected) << "refusal " << c.exRefusal;
        EXPECT_EQ(exFlags,
                  DWORD {FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS});
        EXPECT_EQ(plainDispositions, c.plainDispositions) << "refusal " << c.exRefusal;
        EXPECT_EQ(PathExists(scratch / "CD1.LST"), c.expected != ErrorNumber::none)
            << "refusal " << c.exRefusal;
    }
}

TEST_F(WindowsFiles, ADeleteThatLeavesTheListBehindIsAccessDeniedNamingIt)
{
    // The disposition taken and the removal at the close refused without a
    // word, as Wine does in a directory whose entries may not be removed.
    host.SetFileInformationByHandle.call
        = +[](HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD) { return BOOL {TRUE}; };
    Handle list = noHandle;
    ASSERT_EQ(DosOpenList("Q:\\CD1.LST", list), ErrorNumber::none);
    const FileIdentity written = DosIdentity(list);
    ASSERT_EQ(DosClose(list), ErrorNumber::none);
    EXPECT_EQ(DosDelete("Q:\\CD1.LST", written), ErrorNumber::accessDenied);
    ASSERT_NE(failureNote.what, nullptr);
    EXPECT_NE(std::string(failureNote.what).find("still there"), std::string::npos)
        << failureNote.what;
    EXPECT_NE(std::string(NotedText(failureNote.path)).find("CD1.LST"), std::string::npos);
    EXPECT_TRUE(PathExists(scratch / "CD1.LST"));
}

TEST_F(WindowsFiles, ADeleteLeftPendingBehindAnotherProgramsOpenIsDone)
{
    // A scanner or a sync tool that holds the list, sharing its delete:
    // the name goes when it lets go, and the run is not told otherwise.
    Handle list = noHandle;
    ASSERT_EQ(DosOpenList("Q:\\CD1.LST", list), ErrorNumber::none);
    const FileIdentity written = DosIdentity(list);
    ASSERT_EQ(DosClose(list), ErrorNumber::none);
    const std::wstring name = std::filesystem::path(scratch / "CD1.LST").make_preferred().wstring();
    const HANDLE holder = ::CreateFileW(name.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_EQ(DosDelete("Q:\\CD1.LST", written), ErrorNumber::none);
    ::CloseHandle(holder);
    EXPECT_FALSE(PathExists(scratch / "CD1.LST"));
}

} // namespace
