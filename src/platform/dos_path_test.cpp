/*
 * Checks how DOS names are built into host paths, which names count as having a drive, and how
 * names compare without case. Built folds both outcomes into one string, the path or "error " with
 * the number, so a single comparison covers either. The drive tests set ROMLIST_DRIVE_Q first,
 * since building a name on that drive reads it.
 */
#include "platform/dos_path.h"

#include <gtest/gtest.h>
#include <string>

#include "environment.h"

namespace {

std::string Built(std::string_view dosName)
{
    HostName name;
    const int error = static_cast<int>(BuildHostName(dosName, name));
    return error == 0 ? name.path : "error " + std::to_string(error);
}

TEST(DosPathBuild, BothSeparatorsAndEmptyComponents)
{
    EXPECT_EQ(Built("a\\b/c"), "a/b/c");
    EXPECT_EQ(Built("a\\\\b//c\\/d"), "a/b/c/d");
    EXPECT_EQ(Built("lists\\"), "lists");
    EXPECT_EQ(Built("\\MWORK\\FAREA.DAT"), "/MWORK/FAREA.DAT");
    EXPECT_EQ(Built("//x"), "/x");
    // No component follows the root, so the base alone is the result.
    EXPECT_EQ(Built("\\"), "/");
    EXPECT_EQ(Built("cd7.lst"), "cd7.lst");
    // Dots are ordinary components here: "a/.." is not folded away.
    EXPECT_EQ(Built(".\\a\\..\\b"), "./a/../b");
}

TEST(DosPathBuild, MappedDrive)
{
    const EnvironmentKept drive("ROMLIST_DRIVE_Q", "/srv/q");
    EXPECT_EQ(Built("Q:\\LISTS\\cd1.lst"), "/srv/q/LISTS/cd1.lst");
    EXPECT_EQ(Built("q:\\LISTS\\\\cd1.lst"), "/srv/q/LISTS/cd1.lst");
    EXPECT_EQ(Built("Q:LISTS"), "/srv/q/LISTS");
    EXPECT_EQ(Built("Q:"), "/srv/q");
    EXPECT_EQ(Built("Q:\\"), "/srv/q");
    drive.Set("/srv/q//");
    EXPECT_EQ(Built("Q:\\x"), "/srv/q/x");
    // The root keeps its one "/", and the component joins it without a second.
    drive.Set("/");
    EXPECT_EQ(Built("Q:\\x"), "/x");
    // A relative directory is taken as written, so the result is relative too.
    drive.Set("rel");
    EXPECT_EQ(Built("Q:x"), "rel/x");
}

TEST(DosPathBuild, DriveWithoutDirectoryIsInvalidDrive)
{
    const EnvironmentKept drive("ROMLIST_DRIVE_Q", std::nullopt);
    EXPECT_EQ(Built("Q:\\LISTS\\cd1.lst"), "error 68");
    EXPECT_EQ(Built("q:x"), "error 68");
    // Set but empty is refused like unset; otherwise "Q:x" would become plain "x" in the current
    // directory.
    drive.Set("");
    EXPECT_EQ(Built("Q:x"), "error 68");
    // Only a letter before the colon makes a drive.
    EXPECT_EQ(Built("1:x"), "1:x");
}

TEST(DosPathBuild, DrivesAreTheLettersAToZOnly)
{
    // Around the letters in ASCII, and a letter of code page 437 ("é").
    for (const char* name : {"@:x", "[:x", "`:x", "{:x", "\xe9:x", "\x82:x"})
        EXPECT_FALSE(HasDrive(name)) << name;
    for (const char* name : {"A:", "Z:x", "a:x", "z:\\"})
        EXPECT_TRUE(HasDrive(name)) << name;
    // Without a drive the colon is an ordinary byte of the component and stays in the path.
    EXPECT_EQ(Built("\xe9:x"), "\xe9:x");
}

TEST(DosPathBuild, RefusedNames)
{
    EXPECT_EQ(Built(""), "error 64");
    EXPECT_EQ(Built("*"), "error 64");
    EXPECT_EQ(Built("?"), "error 64");
    EXPECT_EQ(Built("C:\\LISTS\\cd*.lst"), "error 64");
    EXPECT_EQ(Built("cd?.lst"), "error 64");
    // The explicit length carries the bytes past the NUL; built from the bare literal, the view
    // would end at "cd7" and be accepted.
    EXPECT_EQ(Built(std::string_view("cd7\0.lst", 8)), "error 64");
    EXPECT_EQ(Built(std::string(256, 'a')), "error 64");
    // The limit is inclusive: 255 bytes pass, 256 do not.
    EXPECT_EQ(Built(std::string(255, 'a')), std::string(255, 'a'));
}

TEST(DosPathCase, LettersOnlyAToZ)
{
    EXPECT_TRUE(SameIgnoringCase("farea.dat", "FAREA.DAT"));
    EXPECT_TRUE(SameIgnoringCase("Cd7.LsT", "cD7.lSt"));
    EXPECT_FALSE(SameIgnoringCase("cd7.lst", "cd7.lsu"));
    EXPECT_FALSE(SameIgnoringCase("cd7.lst", "cd7.lst "));
    // Latin-1 and UTF-8 letters compare exactly.
    EXPECT_FALSE(SameIgnoringCase("\xe4", "\xc4"));
    // These differ only in the second byte, 0xA4 against 0x84, and neither lies in a to z.
    EXPECT_FALSE(SameIgnoringCase("\xc3\xa4", "\xc3\x84"));
    EXPECT_TRUE(SameIgnoringCase("\xc3\xa4x", "\xc3\xa4X"));
    // '@' and '`', '[' and '{' differ by 0x20 as letters do, but are no letters.
    EXPECT_FALSE(SameIgnoringCase("@", "`"));
    EXPECT_FALSE(SameIgnoringCase("[", "{"));
}

} // namespace
