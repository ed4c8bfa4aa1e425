/*
 * Runs ReadConfiguration on small files written byte for byte and checks the end status, the three
 * globals and the screen. ReadConfigurationOf does the work for these tests and leaves the results
 * in the globals, where each test reads them. StripLineBreaks is tested directly at the end.
 */
#include "run/config.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "files.h"
#include "run_end.h"
#include "temp_dir.h"

namespace {

// Runs ReadConfiguration in a fresh current directory holding romlist.cfg
// with the given bytes; returns the status the run ended with, or -1.
int ReadConfigurationOf(const std::string& bytes, const char* fileName = "romlist.cfg")
{
    RunEndCatcher catcher;
    // ReadConfiguration opens romlist.cfg relative to the current directory, so the whole process
    // moves into the temporary one and has to move back before dir goes out of scope.
    auto previous = std::filesystem::current_path();
    TempDir dir {"romlist-config"};
    WriteBytes(dir / fileName, bytes);
    std::filesystem::current_path(dir.path);
    // Reset so that values from an earlier case cannot pass for this one's; 0 is also no valid
    // count.
    baseDir.clear();
    listDir.clear();
    cdCount = 0;
    int status = EndStatus(ReadConfiguration);
    std::filesystem::current_path(previous);
    return status;
}

struct Valid {
    const char* name;
    std::string bytes;
    Text baseDir;
    Text listDir;
    int16_t cdCount;
};

// The cases differ in what ReadLine leaves for the trimming. With LF CR the first line arrives as
// "C:\DATA\n"; with CR LF LF the second arrives as "\nC:\LISTS". The third line is not trimmed:
// TextToNumber gets "\n12" and must still find 12.
TEST(ReadConfiguration, ValidFiles)
{
    const Valid cases[] = {
        {"CR LF", "C:\\DATA\r\nC:\\LISTS\r\n12\r\n", "C:\\DATA", "C:\\LISTS", 12},
        {"no line end after the count", "C:\\DATA\r\nC:\\LISTS\r\n12", "C:\\DATA", "C:\\LISTS", 12},
        {"Ctrl-Z behind the digits", "C:\\DATA\r\nC:\\LISTS\r\n12\x1A", "C:\\DATA", "C:\\LISTS",
         12},
        {"LF CR", "C:\\DATA\n\rC:\\LISTS\n\r12\n\r", "C:\\DATA", "C:\\LISTS", 12},
        {"CR LF LF", "C:\\DATA\r\n\nC:\\LISTS\r\n\n12\r\n\n", "C:\\DATA", "C:\\LISTS", 12},
        {"blanks and a backslash stay", " C:\\DATA\\ \r\nL\r\n1\r\n", " C:\\DATA\\ ", "L", 1},
        {"an inner LF stays", "C:\\\nDATA\r\nL\r\n9999\r\n", "C:\\\nDATA", "L", 9999},
        {"empty directories", "\r\n\r\n7\r\n", "", "", 7},
        {"text after the count", "a\r\nb\r\n12 and more\r\n", "a", "b", 12},
        {"halves round to even", "a\r\nb\r\n2.5\r\n", "a", "b", 2},
        {"1.5 gives 2", "a\r\nb\r\n1.5\r\n", "a", "b", 2},
        {"later lines do not matter", "a\r\nb\r\n3\r\n\x1A\xFF\r\r\n", "a", "b", 3},
    };
    for (const Valid& c : cases) {
        // -1 says that ReadConfiguration returned and the run did not end.
        EXPECT_EQ(ReadConfigurationOf(c.bytes), -1) << c.name;
        EXPECT_EQ(baseDir, c.baseDir) << c.name;
        EXPECT_EQ(listDir, c.listDir) << c.name;
        EXPECT_EQ(cdCount, c.cdCount) << c.name;
    }
}

TEST(ReadConfiguration, InvalidCountsShowTheMessageOnAClearedScreen)
{
    // Rounding decides two of these: 0.5 goes to 0 and 9999.5 to 10000, each one step outside the
    // range. 32767.5 and the larger ones do not fit an int16_t and must not come out as a valid
    // count.
    for (const char* count :
         {"0", "-1", "10000", "", "0.5", "9999.5", "99999", "1e10", "abc", "32767.5"}) {
        std::string bytes = std::string("a\r\nb\r\n") + count + "\r\n";
        EXPECT_EQ(ReadConfigurationOf(bytes), exitInvalidConfiguration) << count;
        EXPECT_EQ(RowText(1), "INVALID ROMLIST.CFG FILE!!!") << count;
        EXPECT_EQ(console.row, 2) << count;
        EXPECT_EQ(console.column, 1) << count;
    }
}

TEST(ReadConfiguration, CrCrLfShiftsTheListDirectoryIntoTheCount)
{
    // Every CR ends a line, and only the second one of each pair has the LF to take. The lines are
    // "C:\DATA", "" and "C:\LISTS", so the count is looked for in a directory name.
    EXPECT_EQ(ReadConfigurationOf("C:\\DATA\r\r\nC:\\LISTS\r\r\n12\r\n"), exitInvalidConfiguration);
}

TEST(ReadConfiguration, ShortOrMissingFiles)
{
    // The third read meets the end of the file before it takes a byte.
    EXPECT_EQ(ReadConfigurationOf("C:\\DATA\r\nC:\\LISTS\r\n"), 62);
    EXPECT_EQ(ReadConfigurationOf(""), 62);
    EXPECT_EQ(ReadConfigurationOf("C:\\DATA\nC:\\LISTS\n12\n"), 62);
    // One byte more than the longest line.
    EXPECT_EQ(ReadConfigurationOf(std::string(16367, 'a') + "\r\nb\r\n1\r\n"), 15);
    EXPECT_EQ(ReadConfigurationOf("a\r\nb\r\n1\r\n", "other.cfg"), 53);
}

TEST(ReadConfiguration, FoundWhateverItsLetterCase)
{
    EXPECT_EQ(ReadConfigurationOf("a\r\nb\r\n4\r\n", "ROMLIST.CFG"), -1);
    EXPECT_EQ(cdCount, 4);
    EXPECT_EQ(ReadConfigurationOf("a\r\nb\r\n5\r\n", "RomList.Cfg"), -1);
    EXPECT_EQ(cdCount, 5);
}

TEST(StripLineBreaks, OnlyTheRunsAtTheEnds)
{
    EXPECT_EQ(StripLineBreaks("\n\nC:\\DATA\n\n"), "C:\\DATA");
    // LF first, then CR: a CR outside the LFs shields them.
    EXPECT_EQ(StripLineBreaks("\r\nX\n\r"), "\nX\n");
    EXPECT_EQ(StripLineBreaks("A\nB"), "A\nB");
    EXPECT_EQ(StripLineBreaks("\n\r\nX"), "\nX"); // LF, then CR: the second LF stays
}

} // namespace
