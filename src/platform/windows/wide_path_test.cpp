#include "platform/windows/wide_path.h"

#include <string>
#include <windows.h>

#include <gtest/gtest.h>

#include "environment.h"
#include "files.h"
#include "platform/drive_variable.h"
#include "platform/failure_note.h"
#include "platform/windows/host_calls.h"
#include "temp_dir.h"

namespace {

std::wstring Wide(std::string_view ascii)
{
    return {ascii.begin(), ascii.end()};
}

// A path of the tests' own (ASCII, with "/") as Windows spells it.
std::string Backslashed(std::string path)
{
    for (char& c : path) {
        if (c == '/')
            c = '\\';
    }
    return path;
}

// Drive K: unmapped until a test maps it, the table put back, the counts
// at 0.
class WindowsNames : public ::testing::Test {
protected:
    TempDir scratch {"romlist-names"};
    std::string root = Backslashed(scratch.path);
    HostCallsKept table;
    EnvironmentKept driveK {"ROMLIST_DRIVE_K", std::nullopt};

    void SetUp() override
    {
        ResetHostCallCounts();
        ForgetFailure();
    }
    // The variable in UTF-16 as Windows holds it, beyond what UTF-8 says.
    static void MapK(const std::wstring& directory)
    {
        ASSERT_TRUE(SetEnvironmentVariableW(L"ROMLIST_DRIVE_K", directory.c_str()));
        ForgetDriveVariables();
    }
    static std::wstring CurrentDirectory()
    {
        wchar_t buffer[MAX_PATH];
        const DWORD length = GetCurrentDirectoryW(MAX_PATH, buffer);
        return {buffer, length};
    }
};

TEST_F(WindowsNames, TheDriveVariableIsReadAsUtf16AndOnlyTheDosNameIsCodePage437)
{
    // "è" in the variable stays "è" (its ANSI bytes read as code page 437
    // would be "Φ"); byte 0x82 of the DOS name is code page 437's "é".
    MapK(L"D:\\Biblioth\u00e8que");
    EXPECT_STREQ(DriveVariable('K'), "D:\\Biblioth\xc3\xa8que");
    WindowsName name;
    ASSERT_EQ(BuildWindowsName("K:\\LISTS\\caf\x82\\cd1.lst", name), ErrorNumber::none);
    EXPECT_EQ(name.path, L"\\\\?\\D:\\Biblioth\u00e8que\\LISTS\\caf\u00e9\\cd1.lst");
    EXPECT_EQ(name.text, "D:\\Biblioth\xc3\xa8que\\LISTS\\caf\xc3\xa9\\cd1.lst");
    // Beyond the plane of 16 bits, a lone surrogate (a name Windows allows),
    // and a value longer than MAX_PATH.
    const std::wstring longer = L"D:\\\U0001F4BF\xd800" + std::wstring(300, L'x');
    MapK(longer);
    ASSERT_EQ(BuildWindowsName("K:\\A", name), ErrorNumber::none);
    EXPECT_EQ(name.path, L"\\\\?\\" + longer + L"\\A");
}

TEST_F(WindowsNames, TheDriveVariableIsFoundWhateverTheCaseOfItsName)
{
    const EnvironmentKept lower("romlist_drive_k", "D:\\lower");
    EXPECT_STREQ(DriveVariable('K'), "D:\\lower");
}

TEST_F(WindowsNames, AnEmptyDriveVariableIsRefusedAndOnlyAnUnsetOneIsWindowsOwnDrive)
{
    WindowsName name;
    driveK.Set("");
    EXPECT_EQ(BuildWindowsName("K:\\LISTS\\cd1.lst", name), MapOsError(DosCode::invalidDrive));
    EXPECT_STREQ(failureNote.what, "the variable ROMLIST_DRIVE_K is empty");
    EXPECT_EQ(host.GetFullPathNameW.count.load(), 0U);

    // The lower-case drive letter names the same variable.
    EXPECT_EQ(BuildWindowsName("k:LISTS", name), MapOsError(DosCode::invalidDrive));

    driveK.Set(std::nullopt);
    EXPECT_EQ(DriveVariable('K'), nullptr);
    ASSERT_EQ(BuildWindowsName("K:\\LISTS\\cd1.lst", name), ErrorNumber::none);
    EXPECT_EQ(name.path, L"\\\\?\\K:\\LISTS\\cd1.lst");
}

TEST_F(WindowsNames, DriveLettersAreAToZOnly)
{
    const std::wstring here = CurrentDirectory();
    const std::wstring separator = here.back() == L'\\' ? L"" : L"\\";
    struct Case {
        const char* dosName;
        std::wstring inCurrentDirectory; // empty: a drive
    };
    const Case cases[] = {
        {"\xe9:LISTS", L"\u0398:LISTS"}, // 0xE9 is code page 437's capital theta
        {"@:LISTS", L"@:LISTS"},         {"[:LISTS", L"[:LISTS"}, {"`:LISTS", L"`:LISTS"},
        {"{:LISTS", L"{:LISTS"},         {"a:\\LISTS", L""},      {"Z:\\LISTS", L""},
    };
    for (const Case& c : cases) {
        WindowsName name;
        ASSERT_EQ(BuildWindowsName(c.dosName, name), ErrorNumber::none) << c.dosName;
        if (c.inCurrentDirectory.empty()) {
            EXPECT_EQ(name.path.substr(5), std::wstring(L":\\LISTS")) << c.dosName;
            EXPECT_TRUE(name.whole) << c.dosName;
        } else {
            EXPECT_EQ(name.path, L"\\\\?\\" + here + separator + c.inCurrentDirectory) << c.dosName;
            EXPECT_FALSE(name.whole) << c.dosName;
        }
    }
    // No device either: only a drive ends the directory part at the colon.
    EXPECT_FALSE(IsDeviceName("\xe9:CON"));
    EXPECT_TRUE(IsDeviceName("c:CON"));
}

TEST_F(WindowsNames, ADirectoryMissingBeforeDotDotIsPathNotFound)
{
    MakeDirectory(scratch / "DATA");
    WriteBytes(scratch / "FILE", "x");
    driveK.Set(root);
    struct Case {
        std::string dosName;
        ErrorNumber error;
        std::string built; // the whole path, or what the report names
    };
    const Case cases[] = {
        {"K:\\NOSUCH\\..\\DATA", MapOsError(DosCode::pathNotFound), root + "\\NOSUCH"},
        {"K:\\DATA\\NOSUCH\\..\\..\\DATA", MapOsError(DosCode::pathNotFound),
         root + "\\DATA\\NOSUCH"},
        {"K:\\FILE\\..\\DATA", MapOsError(DosCode::pathNotFound), root + "\\FILE"},
        {"K:\\DATA\\..\\DATA\\cd1.lst", ErrorNumber::none, root + "\\DATA\\cd1.lst"},
        {"K:\\DATA\\.\\..\\DATA", ErrorNumber::none, root + "\\DATA"},
        // Windows' own drive takes the same rule.
        {root + "\\NOSUCH\\..\\DATA", MapOsError(DosCode::pathNotFound), root + "\\NOSUCH"},
        {root + "/DATA/../FILE", ErrorNumber::none, root + "\\FILE"},
    };
    for (const Case& c : cases) {
        WindowsName name;
        ForgetFailure();
        EXPECT_EQ(BuildWindowsName(c.dosName, name), c.error) << c.dosName;
        if (c.error == ErrorNumber::none)
            EXPECT_EQ(name.text, c.built) << c.dosName;
        else
            EXPECT_EQ(NotedText(failureNote.path), c.built) << c.dosName;
    }
}

TEST_F(WindowsNames, ANameWithoutDotDotIsMadeWholeInOneCall)
{
    driveK.Set(root);
    WindowsName name;
    ASSERT_EQ(BuildWindowsName("K:\\LISTS\\.\\cd1.lst", name), ErrorNumber::none);
    EXPECT_EQ(name.text, root + "\\LISTS\\cd1.lst");
    EXPECT_EQ(host.GetFullPathNameW.count.load(), 1U);
    EXPECT_EQ(TotalHostCalls(), 0U);
}

// A drive's variable is read at the run's first name with that drive, not
// at every one: a record read costs its three file calls and no more. Set
// or unset, it is read once (the unset one is the usual case).
TEST_F(WindowsNames, ADrivesVariableIsReadOnceInARun)
{
    for (const bool mapped : {true, false}) {
        SCOPED_TRACE(mapped ? "mapped" : "unset");
        if (mapped)
            driveK.Set(root);
        else
            driveK.Set(std::nullopt);
        ResetHostCallCounts();
        WindowsName name;
        for (int record = 0; record < 3; ++record) {
            ASSERT_EQ(BuildWindowsName("K:\\MWORK\\FAREA.DAT", name), ErrorNumber::none);
        }
        EXPECT_EQ(host.GetEnvironmentVariableW.count.load(), 1U);
        if (mapped) {
            EXPECT_EQ(name.text, root + "\\MWORK\\FAREA.DAT");
        }
    }
}

TEST_F(WindowsNames, AMappingInTheVerbatimFormIsADirectoryLikeAnyOther)
{
    MakeDirectory(scratch / "DATA");
    const std::string verbatim = "\\\\?\\" + root;
    struct Case {
        std::string directory;
        std::string dosName;
        ErrorNumber error;
        std::string built; // the path used and named, or what the report names
    };
    const Case cases[] = {
        {verbatim, "K:\\LISTS\\cd1.lst", ErrorNumber::none, verbatim + "\\LISTS\\cd1.lst"},
        {verbatim + "\\\\", "K:LISTS/./cd1.lst", ErrorNumber::none, verbatim + "\\LISTS\\cd1.lst"},
        {verbatim, "K:\\DATA\\..\\LISTS", ErrorNumber::none, verbatim + "\\LISTS"},
        {verbatim, "K:\\NOSUCH\\..\\LISTS", MapOsError(DosCode::pathNotFound),
         verbatim + "\\NOSUCH"},
        {"\\\\?\\UNC\\server\\share", "K:\\LISTS\\cd1.lst", ErrorNumber::none,
         "\\\\?\\UNC\\server\\share\\LISTS\\cd1.lst"},
        // ".." stops at the root, as "/.." does on POSIX.
        {"\\\\?\\" + root.substr(0, 2), "K:\\..\\" + root.substr(3), ErrorNumber::none, verbatim},
    };
    for (const Case& c : cases) {
        driveK.Set(c.directory);
        WindowsName name;
        ForgetFailure();
        ResetHostCallCounts();
        EXPECT_EQ(BuildWindowsName(c.dosName, name), c.error) << c.directory << " " << c.dosName;
        if (c.error == ErrorNumber::none) {
            EXPECT_EQ(name.path, Wide(c.built)) << c.dosName;
            EXPECT_EQ(name.text, c.built) << c.dosName;
            EXPECT_TRUE(name.whole);
        } else {
            EXPECT_EQ(NotedText(failureNote.path), c.built) << c.dosName;
        }
        // Taken as it stands: Windows makes nothing of it.
        EXPECT_EQ(host.GetFullPathNameW.count.load(), 0U) << c.dosName;
    }
}

TEST_F(WindowsNames, ADeviceNameIsRefusedBeforeAnyHostCall)
{
    driveK.Set(root);
    for (const char* dosName : {"CON", "CON:", "K:\\LISTS\\con:", "LISTS\\COM1.lst", "K:nul  ",
                                "LPT1:.txt", "K:\\LISTS\\CONOUT$"}) {
        WindowsName name;
        EXPECT_EQ(BuildWindowsName(dosName, name), MapOsError(DosCode::accessDenied)) << dosName;
    }
    EXPECT_EQ(host.GetFullPathNameW.count.load(), 0U);
    EXPECT_EQ(host.GetFileAttributesW.count.load(), 0U);
    EXPECT_EQ(TotalHostCalls(), 0U);
}

TEST_F(WindowsNames, ANetworkPathTakesTheUncFormAndTheDeviceNamespaceIsRefused)
{
    WindowsName name;
    ASSERT_EQ(BuildWindowsName("\\\\server\\share\\LISTS\\cd1.lst", name), ErrorNumber::none);
    EXPECT_EQ(name.path, L"\\\\?\\UNC\\server\\share\\LISTS\\cd1.lst");
    EXPECT_EQ(name.text, "\\\\server\\share\\LISTS\\cd1.lst");
    EXPECT_TRUE(name.whole);
    driveK.Set("\\\\server\\share\\lib");
    ASSERT_EQ(BuildWindowsName("K:\\cd1.lst", name), ErrorNumber::none);
    EXPECT_EQ(name.path, L"\\\\?\\UNC\\server\\share\\lib\\cd1.lst");

    // In romlist.cfg, as against a drive variable, the device namespace is
    // no directory (and "?" no name).
    EXPECT_EQ(BuildWindowsName("\\\\.\\C:\\LISTS", name), MapOsError(DosCode::accessDenied));
    EXPECT_EQ(BuildWindowsName("\\\\?\\C:\\LISTS", name), ErrorNumber::badFileName);
}

} // namespace
