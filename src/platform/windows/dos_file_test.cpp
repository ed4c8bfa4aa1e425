#include "platform/dos_file.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <windows.h>

#include <gtest/gtest.h>

#include "files.h"
#include "platform/failure_note.h"
#include "platform/windows/host_calls.h"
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
        ResetHostCallCounts();
    }
    void TearDown() override
    {
        CloseAllFiles();
        ForgetKeptFiles();
        _putenv_s("ROMLIST_DRIVE_Q", "");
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

} // namespace
