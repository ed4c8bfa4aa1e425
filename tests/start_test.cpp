// The start of a run, end to end: the configuration file and the ways a run
// ends before any list is written.

#include <gtest/gtest.h>

#include "harness.h"

namespace {

// "Error N at pgm-ctr: L" with a location of the run sequence (module 0).
void ExpectReport(const std::string& row, int number)
{
    int shown = 0;
    long location = 0;
    // A failed ASSERT leaves this helper alone, not the test that called it; it keeps the checks
    // below from comparing values that were never parsed.
    ASSERT_TRUE(ParseReport(row, shown, location)) << row;
    EXPECT_EQ(shown, number) << row;
    EXPECT_GT(location, 0) << row;
    EXPECT_LT(location, 65536) << row;
}

TEST(Start, NoConfigurationFileIs53OnTheClearedScreen)
{
    TempDir dir;
    RunResult run = RunRomlist(dir.path);
    EXPECT_EQ(run.status, 53);
    EXPECT_EQ(run.out, "");
    std::vector<std::string> rows = LogRows(run.err);
    // Asserted rather than expected, since rows[1] is read below.
    ASSERT_EQ(rows.size(), 2u) << run.err;
    EXPECT_EQ(rows[0], "");
    ExpectReport(rows[1], 53);
}

TEST(Start, ShortConfigurationFilesAre62)
{
    for (const char* bytes : {"C:\\DATA\r\nC:\\LISTS\r\n", "", "C:\\DATA\nC:\\LISTS\n12\n"}) {
        TempDir dir;
        WriteBytes(dir / "romlist.cfg", bytes);
        RunResult run = RunRomlist(dir.path);
        EXPECT_EQ(run.status, 62) << bytes;
        std::vector<std::string> rows = LogRows(run.err);
        ASSERT_EQ(rows.size(), 2u) << run.err;
        ExpectReport(rows[1], 62);
    }
}

TEST(Start, InvalidCountsEndWithTheMessageAndTouchNothing)
{
    for (const char* count :
         {"0", "-1", "10000", "", "abc", "0.5", "9999.5", "99999", "1e10", "C:\\LISTS"}) {
        TempDir dir;
        // Both directories are the temporary one, so an area file or a list made by mistake would
        // show up where the checks below look.
        WriteConfig(dir.path, dir.path, dir.path, count);
        RunResult run = RunRomlist(dir.path);
        EXPECT_EQ(run.status, 1) << count;
        EXPECT_EQ(run.out, "") << count;
        // No report row goes with this message, unlike the endings with 53 and 62.
        EXPECT_EQ(LogRows(run.err), std::vector<std::string> {"INVALID ROMLIST.CFG FILE!!!"})
            << count;
        // Neither the area file nor a list was made.
        EXPECT_FALSE(PathExists(dir / "MWORK")) << count;
        EXPECT_FALSE(PathExists(dir / "cd1.lst")) << count;
    }
}

TEST(Start, ValidConfigurationRunsToFinished)
{
    for (const char* name : {"romlist.cfg", "ROMLIST.CFG"}) {
        TempDir dir;
        // MWORK has to exist, or opening the area file ends the run with 76. FAREA.DAT itself is
        // left out, and the run still finishes.
        MakeDirectory(dir / "MWORK");
        WriteBytes(dir / name, dir.path + "\r\n" + dir.path + "\r\n1\r\n");
        RunResult run = RunRomlist(dir.path);
        EXPECT_EQ(run.status, 0) << name << run.err;
        std::vector<std::string> rows = LogRows(run.err);
        ASSERT_FALSE(rows.empty()) << name;
        EXPECT_EQ(rows.back(), "Finished!") << name;
    }
}

TEST(Start, DrivesComeFromTheEnvironment)
{
    TempDir dir;
    MakeDirectory(dir / "DATA/MWORK");
    MakeDirectory(dir / "LISTS");
    WriteBytes(dir / "DATA/MWORK/FAREA.DAT", AreaFileBytes({1}));
    // With the variable below, C:\DATA stands for DATA in the temporary directory; the lower-case
    // c: has to reach the same variable.
    WriteConfig(dir.path, "C:\\DATA", "c:\\LISTS", "1");
    RunOptions options;
    options.env = {{"ROMLIST_DRIVE_C", dir.path}};
    RunResult run = RunRomlist(dir.path, options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadBytes(dir / "LISTS/cd1.lst"), "1\r\n");

    // A drive that no variable maps is refused (invalid drive).
    WriteConfig(dir.path, "Q:\\DATA", "C:\\LISTS", "1");
    run = RunRomlist(dir.path, options);
    EXPECT_EQ(run.status, 68) << run.err;
}

} // namespace
