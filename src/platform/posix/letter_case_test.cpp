/*
 * Exercises the letter-case rule on real directories: which existing entry a DOS name reaches,
 * what remains of a name that matches nothing, and when a name is refused. Each test lays out
 * files in a scratch directory, then either resolves a name to its host path or opens it and reads
 * the contents, which tell the candidate files apart. The resolving helper never consults the
 * remembered resolutions, whereas repeated opens show their effect. Counters in the host-call
 * table check the cost, so they are reset immediately before the calls being measured.
 */
#include "platform/posix/letter_case.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/dos_file.h"
#include "platform/posix/host_calls.h"

#include "files.h"
#include "in_child.h"
#include "open_list.h"
#include "temp_dir.h"

namespace {

std::vector<std::string> Entries(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename());
    // The iterator gives entries in no specified order; sorted, they can be compared with a
    // literal list.
    std::sort(names.begin(), names.end());
    return names;
}

// Runs check in a child process, as the unprivileged user when the tests run
// as root (root lists every directory), else as the tests' own user; what
// it returned. The child has the parent's remembered resolutions.
std::string AsUnprivileged(const std::function<std::string()>& check)
{
    // The change of user happens inside the child, so the parent keeps its own rights for
    // restoring modes and checking the result. If the change fails, the message becomes the answer
    // and shows up in the caller's comparison.
    return RunInChild([&] {
               return BecomeUnprivileged() ? check()
                                           : std::string("cannot change to the unprivileged user");
           })
        .answer;
}

// Fixture whose helpers turn errors into text, so that one string comparison covers both a path or
// contents and a failure. GoogleTest builds a new object for each test, which gives each its own
// scratch directory.
class DosPathTest : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so neither open handles nor the drive variable, both of
    // which belong to the whole process, carry over into the next test.
    void TearDown() override
    {
        CloseAllFiles();
        unsetenv("ROMLIST_DRIVE_Q");
    }

    // The host path that the DOS name resolves to.
    static std::string Resolved(std::string_view dosName)
    {
        // The two error texts keep the stages apart: "error N" means the name was rejected while
        // it was built, "refused, error N" that a listing it needed could not be completed. A name
        // that merely matches nothing is no error here and comes back as a path.
        HostName name;
        if (int error = static_cast<int>(BuildHostName(dosName, name)); error != 0)
            return "error " + std::to_string(error);
        std::string resolved;
        if (int error = static_cast<int>(ResolveLetterCase(name, resolved)); error != 0)
            return "refused, error " + std::to_string(error);
        return resolved;
    }

    // The contents of the file that DosOpen finds for the name.
    static std::string OpenAndRead(std::string_view dosName)
    {
        Handle handle = noHandle;
        if (int error
            = static_cast<int>(DosOpen(dosName, Access::readOnly, FileUse::input, handle));
            error != 0)
            return "error " + std::to_string(error);
        // Holds enough for the short contents these tests write; got gives the length, as the
        // bytes read carry no terminator.
        char buffer[64];
        uint32_t got = 0;
        DosRead(handle, buffer, sizeof buffer, got);
        DosClose(handle);
        return std::string(buffer, got);
    }

    // Must stay declared before dir, which is initialized from its path: members are initialized
    // in order of declaration.
    TempDir scratch {"romlist-path"};
    const std::string dir = scratch.path;
};

TEST_F(DosPathTest, ExactCapitalAndMixedSpellings)
{
    std::filesystem::create_directory(dir + "/MWork");
    WriteBytes(dir + "/MWork/farea.dat", "area");
    WriteBytes(dir + "/DATA.TXT", "data");
    WriteBytes(dir + "/Mixed.Txt", "mixed");
    EXPECT_EQ(Resolved(dir + "/Mixed.Txt"), dir + "/Mixed.Txt");
    EXPECT_EQ(Resolved(dir + "/data.txt"), dir + "/DATA.TXT");
    EXPECT_EQ(Resolved(dir + "/MIXED.TXT"), dir + "/Mixed.Txt");
    // Resolved from the bottom up: MWORK does not exist as spelled, so looking for FAREA.DAT in it
    // reports no directory. One level up the listing yields MWork, and on the way down again
    // FAREA.DAT matches farea.dat.
    EXPECT_EQ(Resolved(dir + "\\MWORK\\FAREA.DAT"), dir + "/MWork/farea.dat");
    EXPECT_EQ(OpenAndRead(dir + "\\MWORK\\FAREA.DAT"), "area");
    EXPECT_EQ(OpenAndRead(dir + "\\Data.Txt"), "data");
    EXPECT_EQ(OpenAndRead(dir + "\\mixed.txt"), "mixed");
}

TEST_F(DosPathTest, NoMatchKeepsTheSpellingAsBuilt)
{
    std::filesystem::create_directory(dir + "/LISTS");
    // The directory is corrected although the file does not exist, so a file created under this
    // name would land in LISTS with its own spelling, cd7.lst.
    EXPECT_EQ(Resolved(dir + "\\lists\\cd7.lst"), dir + "/LISTS/cd7.lst");
    // The search climbs to nodir, whose parent can be listed but holds no match. Everything from
    // there on keeps its spelling.
    EXPECT_EQ(Resolved(dir + "\\nodir\\Sub\\FAREA.DAT"), dir + "/nodir/Sub/FAREA.DAT");
    // The dots are copied, never looked up or collapsed. The last LISTS is then looked up through
    // LISTS/./.. and found as spelled.
    EXPECT_EQ(Resolved(dir + "\\lists\\.\\..\\LISTS"), dir + "/LISTS/./../LISTS");
}

TEST_F(DosPathTest, EntriesDifferingOnlyInCase)
{
    std::filesystem::create_directory(dir + "/a");
    for (const char* name : {"abc", "ABC", "Abc", "aBC"})
        WriteBytes(dir + "/a/" + name, name);
    EXPECT_EQ(Resolved(dir + "/a/abc"), dir + "/a/abc"); // the exact spelling
    EXPECT_EQ(Resolved(dir + "/a/Abc"), dir + "/a/Abc"); // the exact spelling
    EXPECT_EQ(Resolved(dir + "/a/abC"), dir + "/a/ABC"); // else the capitals
    EXPECT_EQ(OpenAndRead(dir + "/a/aBc"), "ABC");

    std::filesystem::create_directory(dir + "/b");
    // bbb and ABd are there to be passed over. ABd sorts before aBc ('A' is 0x41, 'a' 0x61), so it
    // would be chosen if the byte order were applied without first matching the name.
    for (const char* name : {"aBc", "abC", "bbb", "ABd"})
        WriteBytes(dir + "/b/" + name, name);
    // Neither exact nor capitals: the first in byte order ("aBc" < "abC").
    EXPECT_EQ(Resolved(dir + "/b/abc"), dir + "/b/aBc");
    // The name asked for is already all capitals and has no such entry, so the byte order decides
    // here as well.
    EXPECT_EQ(Resolved(dir + "/b/ABC"), dir + "/b/aBc");
    EXPECT_EQ(OpenAndRead(dir + "/b/ABC"), "aBc");

    std::filesystem::create_directory(dir + "/c");
    for (const char* name : {"xY", "Xy"})
        WriteBytes(dir + "/c/" + name, name);
    EXPECT_EQ(Resolved(dir + "/c/xy"), dir + "/c/Xy"); // 'X' 0x58 before 'x' 0x78
}

TEST_F(DosPathTest, HighBytesAreNotCaseFolded)
{
    WriteBytes(dir + "/\xc4rger", "latin");
    WriteBytes(dir + "/\xc3\xa4pfel", "utf8");
    // 0xc4 and 0xe4 are the capital and small form of one letter in Latin-1, yet count as
    // different bytes: no match, and the open below reports file not found.
    EXPECT_EQ(Resolved(dir + "/\xe4rger"), dir + "/\xe4rger");
    EXPECT_EQ(OpenAndRead(dir + "/\xe4rger"), "error 53");
    // The high byte is identical here and only the ASCII letters after it differ in case, so the
    // entry matches.
    EXPECT_EQ(Resolved(dir + "/\xc4RGER"), dir + "/\xc4rger");
    // In UTF-8 the two forms of the letter differ in their second byte, 0x84 against 0xa4, and so
    // do not match either.
    EXPECT_EQ(Resolved(dir + "/\xc3\x84PFEL"), dir + "/\xc3\x84PFEL");
    EXPECT_EQ(OpenAndRead(dir + "/\xc3\xa4PFEL"), "utf8");
}

TEST_F(DosPathTest, RelativeToTheCurrentDirectoryAndToADrive)
{
    std::filesystem::create_directory(dir + "/Lists");
    WriteBytes(dir + "/Lists/CD1.LST", "one");
    const std::string saved = std::filesystem::current_path();
    // The current directory belongs to the whole process, so the saved one is set again before the
    // drive cases.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    EXPECT_EQ(OpenAndRead("lists\\cd1.lst"), "one");
    // A relative name stays relative. For its first component the directory is the empty string,
    // which is listed as "." without that appearing in the result.
    EXPECT_EQ(Resolved("LISTS\\cd1.lst"), "Lists/CD1.LST");
    EXPECT_EQ(OpenAndRead(".\\LISTS\\\\CD1.lst"), "one");
    ASSERT_EQ(chdir(saved.c_str()), 0);

    setenv("ROMLIST_DRIVE_Q", dir.c_str(), 1);
    EXPECT_EQ(OpenAndRead("q:\\LISTS\\cd1.lst"), "one");
    EXPECT_EQ(OpenAndRead("Q:lists/CD1.lst"), "one");
    // The drive's directory is host spelling: it is not resolved.
    const std::string upper = dir + "/Lists";
    setenv("ROMLIST_DRIVE_Q", (dir + "/LISTS").c_str(), 1);
    // Components are split only after the name's base, so the wrongly spelled LISTS in the drive's
    // directory is never matched to Lists. The result is 76, not the file.
    EXPECT_EQ(OpenAndRead("Q:cd1.lst"), "error 76");
    setenv("ROMLIST_DRIVE_Q", upper.c_str(), 1);
    EXPECT_EQ(OpenAndRead("Q:cd1.lst"), "one");
    unsetenv("ROMLIST_DRIVE_Q");
    // With the variable gone the drive itself is unknown, which has an error of its own.
    EXPECT_EQ(OpenAndRead("Q:cd1.lst"), "error 68");
}

TEST_F(DosPathTest, NoDirectoryScanWhenTheExactSpellingExists)
{
    std::filesystem::create_directory(dir + "/MWORK");
    WriteBytes(dir + "/MWORK/FAREA.DAT", "area");
    ResetHostCallCounts();
    EXPECT_EQ(Resolved(dir + "\\MWORK\\FAREA.DAT"), dir + "/MWORK/FAREA.DAT");
    // The direct look-up of the last component succeeds, so no directory has to be listed.
    EXPECT_EQ(CountHostCalls().scan, 0u);
    ResetHostCallCounts();
    Handle handle = noHandle;
    ASSERT_EQ(DosOpen(dir + "\\MWORK\\FAREA.DAT", Access::readWrite, FileUse::input, handle),
              ErrorNumber::none);
    EXPECT_EQ(CountHostCalls().open, 1u);
    // One call in all: the open is tried with the name as spelled, with no look-up ahead of it.
    // The counts are taken before DosClose, so its work does not enter them.
    EXPECT_EQ(TotalHostCalls(), 1u);
    DosClose(handle);
}

TEST_F(DosPathTest, RememberedResolutionCostsOneOpen)
{
    std::filesystem::create_directory(dir + "/mwork");
    WriteBytes(dir + "/mwork/farea.dat", "area");
    const std::string name = dir + "\\MWORK\\FAREA.DAT";
    // This first open has to resolve both components and leaves the result remembered for the
    // loop.
    EXPECT_EQ(OpenAndRead(name), "area");
    for (int i = 0; i < 3; ++i) {
        ResetHostCallCounts();
        Handle handle = noHandle;
        ASSERT_EQ(DosOpen(name, Access::readWrite, FileUse::input, handle), ErrorNumber::none);
        EXPECT_EQ(CountHostCalls().open, 1u);
        // A total of one also rules out a failed attempt at the spelled name before the remembered
        // path is used.
        EXPECT_EQ(TotalHostCalls(), 1u);
        DosClose(handle);
    }
}

TEST_F(DosPathTest, StaleResolutionIsResolvedAfresh)
{
    WriteBytes(dir + "/Data.Txt", "first");
    const std::string name = dir + "\\data.txt";
    // Finds Data.Txt through the listing and remembers it. Each later step changes the spelling on
    // disk, so the path remembered by the step before no longer exists.
    EXPECT_EQ(OpenAndRead(name), "first");
    ResetHostCallCounts();
    EXPECT_EQ(OpenAndRead(name), "first");
    EXPECT_EQ(CountHostCalls().scan, 0u); // remembered

    std::filesystem::rename(dir + "/Data.Txt", dir + "/DATA.TXT");
    EXPECT_EQ(OpenAndRead(name), "first");
    EXPECT_EQ(Entries(dir), std::vector<std::string> {"DATA.TXT"});

    // The file is replaced by another one spelled differently: the new one
    // is found, the old spelling is neither opened nor created again.
    std::filesystem::remove(dir + "/DATA.TXT");
    WriteBytes(dir + "/dAtA.tXt", "second");
    EXPECT_EQ(OpenAndRead(name), "second");
    Handle handle = noHandle;
    std::filesystem::remove(dir + "/dAtA.tXt");
    WriteBytes(dir + "/DaTa.TxT", "third");
    // Opening for output would create a file if it used the stale dAtA.tXt. The checks below
    // expect a single entry, DaTa.TxT, with "third" replaced by "3".
    ASSERT_EQ(OpenList(name, handle), ErrorNumber::none);
    ASSERT_EQ(DosWrite(handle, "3", 1), ErrorNumber::none);
    DosClose(handle);
    EXPECT_EQ(Entries(dir), std::vector<std::string> {"DaTa.TxT"});
    EXPECT_EQ(ReadBytes(dir + "/DaTa.TxT"), "3");

    // Gone in every spelling: file not found, and nothing is left behind.
    std::filesystem::remove(dir + "/DaTa.TxT");
    EXPECT_EQ(OpenAndRead(name), "error 53");
    EXPECT_TRUE(Entries(dir).empty());
}

TEST_F(DosPathTest, RefusedNamesMakeNoHostCall)
{
    std::filesystem::create_directory(dir + "/sub");
    // Each of these would otherwise name a file that can be made on the host.
    const std::string filler(256 - dir.size() - 5, 'f');
    // The last name is exactly one byte too long: with a dir of 30 bytes the filler has 221, and
    // 30 + 5 for "/sub/" + 221 is 256. The zero byte is appended as a char because a string
    // literal would end at it.
    const std::vector<std::string> refused {
        dir + "/sub/x*",
        dir + "/sub/x?",
        dir + "/sub/x" + '\0' + "y",
        dir + "/sub/" + filler,
    };
    ASSERT_EQ(refused.back().size(), 256u);
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        ResetHostCallCounts();
        Handle handle = noHandle;
        EXPECT_EQ(DosOpen(name, Access::readWrite, FileUse::input, handle), ErrorNumber {64});
        EXPECT_EQ(OpenList(name, handle), ErrorNumber {64});
        EXPECT_EQ(DosCreateNew(name), ErrorNumber {64});
        EXPECT_EQ(DosDelete(name, {}), ErrorNumber {64});
        EXPECT_EQ(handle, noHandle);
        // Even a look-up would count, so the names must be rejected before the host is asked
        // anything.
        EXPECT_EQ(TotalHostCalls(), 0u);
    }
    Handle handle = noHandle;
    EXPECT_EQ(DosOpen("", Access::readOnly, FileUse::input, handle), ErrorNumber {64});
    EXPECT_EQ(OpenList("*", handle), ErrorNumber {64});
    EXPECT_EQ(DosCreateNew("?"), ErrorNumber {64});
    EXPECT_EQ(TotalHostCalls(), 0u);
    EXPECT_TRUE(Entries(dir + "/sub").empty());

    // One byte less is accepted and makes the file.
    const std::string accepted = dir + "/sub/" + filler.substr(1);
    ASSERT_EQ(accepted.size(), 255u);
    EXPECT_EQ(DosCreateNew(accepted), ErrorNumber::none);
    EXPECT_TRUE(PathExists(accepted));
}

// A directory of mode 0333 may be entered but not listed: the exact and
// the capitals spellings are found in it all the same, and a name that
// needs its listing is refused as access denied, for a directory on the way
// as for the last component, and whatever the operation: an open, a create
// or a delete must not take such a name as missing.
TEST_F(DosPathTest, ADirectoryThatCannotBeListed)
{
    const std::string locked = dir + "/locked";
    std::filesystem::create_directories(locked + "/SUB");
    std::filesystem::create_directories(locked + "/Other");
    for (const char* name :
         {"EXACT.TXT", "CAPS.TXT", "Mixed.Txt", "SUB/inner.txt", "Other/inner.txt"})
        WriteBytes(locked + "/" + name, name);
    // Lets the unprivileged user pass through the scratch directory to reach locked.
    chmod(dir.c_str(), 0755);
    chmod(locked.c_str(), 0333);
    // The user may write in it, so that a create or a delete that were
    // wrongly made would show.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(locked.c_str(), unprivilegedUser, unprivilegedUser), 0);
        ASSERT_EQ(chown((locked + "/Mixed.Txt").c_str(), unprivilegedUser, unprivilegedUser), 0);
    }

    // The child only gathers text; the comparison is made in the parent, where a failure counts
    // for the test.
    const std::string seen = AsUnprivileged([&] {
        std::string answers;
        auto answer = [&](const std::string& what, const std::string& result) {
            answers += what + ": " + result + "\n";
        };
        for (const char* name :
             {"EXACT.TXT", "caps.txt", "Caps.Txt", "mixed.txt", "MIXED.TXT", "none.txt",
              "sub/inner.txt", "sub/INNER.TXT", "SUB/none.txt", "other/inner.txt"}) {
            const std::string dosName = dir + "\\locked\\" + name;
            answer(std::string("open ") + name, OpenAndRead(dosName));
        }
        answer("resolve mixed.txt", Resolved(dir + "/locked/mixed.txt"));
        answer("resolve other/x", Resolved(dir + "/locked/other/x"));
        Handle handle = noHandle;
        // new.txt exists in no spelling, but without a listing that cannot be known, so it must be
        // refused just as mixed.txt is.
        for (const char* name : {"mixed.txt", "new.txt", "other/new.txt"}) {
            const std::string dosName = dir + "\\locked\\" + name;
            answer(std::string("create ") + name,
                   std::to_string(static_cast<int>(OpenList(dosName, handle))));
            answer(std::string("create new ") + name,
                   std::to_string(static_cast<int>(DosCreateNew(dosName))));
            answer(std::string("delete ") + name,
                   std::to_string(
                       static_cast<int>(DosDelete(dosName, IdentityAt(locked + "/Mixed.Txt")))));
        }
        // A remembered resolution that no longer opens is resolved afresh,
        // by the same rule.
        answer("open caps.txt again", OpenAndRead(dir + "\\locked\\caps.txt"));
        // Renaming needs the right to write and enter the directory, not to list it, so mode 0333
        // allows it. Afterwards neither caps.txt nor CAPS.TXT exists, and only a listing could
        // reveal Caps.Txt: the answer becomes 75.
        if (rename((locked + "/CAPS.TXT").c_str(), (locked + "/Caps.Txt").c_str()) != 0)
            answer("rename", "failed");
        answer("open caps.txt, renamed", OpenAndRead(dir + "\\locked\\caps.txt"));
        answer("delete caps.txt, renamed",
               std::to_string(static_cast<int>(
                   DosDelete(dir + "\\locked\\caps.txt", IdentityAt(locked + "/Caps.Txt")))));
        return answers;
    });
    // 53 appears only for SUB/none.txt: SUB is found by its capitals and can itself be listed to
    // the end, which proves the file absent. Where locked would have to be listed, the answer is
    // 75.
    EXPECT_EQ(seen,
              "open EXACT.TXT: EXACT.TXT\n"
              "open caps.txt: CAPS.TXT\n"
              "open Caps.Txt: CAPS.TXT\n"
              "open mixed.txt: error 75\n"
              "open MIXED.TXT: error 75\n"
              "open none.txt: error 75\n"
              "open sub/inner.txt: SUB/inner.txt\n"
              "open sub/INNER.TXT: SUB/inner.txt\n"
              "open SUB/none.txt: error 53\n"
              "open other/inner.txt: error 75\n"
              "resolve mixed.txt: refused, error 75\n"
              "resolve other/x: refused, error 75\n"
              "create mixed.txt: 75\n"
              "create new mixed.txt: 75\n"
              "delete mixed.txt: 75\n"
              "create new.txt: 75\n"
              "create new new.txt: 75\n"
              "delete new.txt: 75\n"
              "create other/new.txt: 75\n"
              "create new other/new.txt: 75\n"
              "delete other/new.txt: 75\n"
              "open caps.txt again: CAPS.TXT\n"
              "open caps.txt, renamed: error 75\n"
              "delete caps.txt, renamed: 75\n");
    // The listing below needs the read right back when the tests do not run as root.
    chmod(locked.c_str(), 0755);
    // No new.txt was created and nothing deleted; the only change is the rename made by the test.
    EXPECT_EQ(Entries(locked),
              (std::vector<std::string> {"Caps.Txt", "EXACT.TXT", "Mixed.Txt", "Other", "SUB"}));
    EXPECT_EQ(Entries(locked + "/Other"), std::vector<std::string> {"inner.txt"});
    // A create that had got through to this file would have emptied it.
    EXPECT_EQ(ReadBytes(locked + "/Mixed.Txt"), "Mixed.Txt");
}

} // namespace
