// Whole runs, end to end: the list files and the screen rows they leave.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <unistd.h>

#include "library.h"

namespace {

// Passes when the row parses as a report and carries the expected number. The location is parsed
// too, but not compared, so a caller that cares about it calls ParseReport itself. The ASSERT
// leaves only this helper: the calling test goes on after a failure here.
void ExpectReport(const std::string& row, int number)
{
    int shown = 0;
    long location = 0;
    ASSERT_TRUE(ParseReport(row, shown, location)) << row;
    EXPECT_EQ(shown, number) << row;
}

TEST(Lists, TwoAreasOnCdSeven)
{
    // Areas are numbered from 1 by their position in the vector, so index 2 is area 3 and index 16
    // is area 17. The other 18 hold 0, which matches no CD.
    std::vector<int> offlineCds(20, 0);
    offlineCds[3 - 1] = 7;
    offlineCds[17 - 1] = 7;
    Library library(offlineCds, 7);
    RunResult run = library.Run();
    EXPECT_EQ(run.status, 0) << run.err;
    // The exact bytes: "3", CR LF, "17", CR LF. The numbers ascend, without padding, and the last
    // line is ended too.
    EXPECT_EQ(ReadBytes(library.List(7)), std::string("\x33\x0D\x0A\x31\x37\x0D\x0A"));
    for (int cd = 1; cd <= 6; ++cd)
        EXPECT_FALSE(PathExists(library.List(cd))) << cd;
}

TEST(Lists, WholeRuns)
{
    struct Case {
        const char* name;
        std::vector<int> offlineCds;
        int cdCount;
        std::map<int, std::string> lists; // CD -> contents; CDs 1..cdCount not named are absent
    };
    // In "repeated CDs" areas 2 and 6 hold CD 1, areas 1, 3 and 4 hold CD 2 and area 5 holds CD 3.
    // In "areas nowhere" zero, negative values and CDs above the count of 3 end up in no list.
    const Case cases[] = {
        {"areas nowhere", {0, -1, -32768, 4, 9999}, 3, {}},
        {"repeated CDs",
         {2, 1, 2, 2, 3, 1},
         3,
         {{1, "2\r\n6\r\n"}, {2, "1\r\n3\r\n4\r\n"}, {3, "5\r\n"}}},
        {"gaps between CDs", {5, 0, 5, -5, 1}, 5, {{1, "5\r\n"}, {5, "1\r\n3\r\n"}}},
        {"the last CD only", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, 2, {{2, "11\r\n"}}},
        {"one area", {1}, 1, {{1, "1\r\n"}}},
        {"no area at all", {}, 2, {}},
    };
    for (const Case& c : cases) {
        Library library(c.offlineCds, c.cdCount);
        // The order of these two writes matters. With a count of 2 both name the list of CD 3, and
        // the later text must win, because the check after the loop expects it untouched. With a
        // count of 3 or 5 the old lines must be gone after the run, either replaced or deleted
        // with the list.
        WriteBytes(library.List(3), "old line\r\nanother\r\n");
        WriteBytes(library.List(c.cdCount + 1), "above the count");
        RunResult run = library.Run();
        EXPECT_EQ(run.status, 0) << c.name << run.err;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_EQ(LogRows(run.err), FinishedRows(c.cdCount)) << c.name;
        for (int cd = 1; cd <= c.cdCount; ++cd) {
            auto expected = c.lists.find(cd);
            if (expected == c.lists.end()) {
                EXPECT_FALSE(PathExists(library.List(cd))) << c.name << " cd " << cd;
            } else {
                EXPECT_EQ(ReadBytes(library.List(cd)), expected->second) << c.name << " cd " << cd;
            }
        }
        EXPECT_EQ(ReadBytes(library.List(c.cdCount + 1)), "above the count") << c.name;
    }
}

TEST(Lists, AreaFileShorterThanARecord)
{
    Library library({}, 3);
    // One byte less than a 4096-byte record, so the file holds no whole area. The run still
    // finishes, and deletes the lists that earlier runs left.
    WriteBytes(library.areaFile, std::string(4095, '\x01'));
    for (int cd = 1; cd <= 3; ++cd)
        WriteBytes(library.List(cd), "earlier\r\n");
    RunResult run = library.Run();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(LogRows(run.err), FinishedRows(3));
    for (int cd = 1; cd <= 3; ++cd)
        EXPECT_FALSE(PathExists(library.List(cd))) << cd;
}

TEST(Lists, MissingAreaFileIsCreatedEmpty)
{
    Library library({}, 2);
    unlink((library.areaFile).c_str());
    RunResult run = library.Run();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadBytes(library.areaFile), "");
}

TEST(Lists, MissingListDirectoryIs76)
{
    Library library({1, 2}, 2);
    WriteConfig(library.dir.path, library.data, library.dir / "NOWHERE", "2");
    RunResult run = library.Run();
    EXPECT_EQ(run.status, 76);
    std::vector<std::string> rows = LogRows(run.err);
    // One progress row, a blank row and the report: the run ends at CD 1 and never announces CD 2.
    ASSERT_EQ(rows.size(), 3u) << run.err;
    EXPECT_EQ(rows[0], "Processing Offline CD # 1");
    EXPECT_EQ(rows[1], "");
    ExpectReport(rows[2], 76);
    EXPECT_FALSE(PathExists(library.dir / "NOWHERE"));
}

TEST(Lists, MissingAreaDirectoryIs76FromTheAreaModule)
{
    Library library({1}, 1);
    WriteConfig(library.dir.path, library.dir / "NODATA", library.lists, "1");
    RunResult run = library.Run();
    EXPECT_EQ(run.status, 76);
    std::vector<std::string> rows = LogRows(run.err);
    // No progress row comes before the blank one, because the area file is opened before the first
    // CD is announced.
    ASSERT_EQ(rows.size(), 2u) << run.err;
    EXPECT_EQ(rows[0], "");
    int number = 0;
    long location = 0;
    ASSERT_TRUE(ParseReport(rows[1], number, location)) << rows[1];
    EXPECT_EQ(number, 76);
    // A location divided by 65536 gives the module, so 65536 to 131071 is module 1, the area
    // module.
    EXPECT_GE(location, 65536);
    EXPECT_LT(location, 2 * 65536);
}

TEST(Lists, RefusedListNames)
{
    {
        Library library({1}, 1);
        MakeDirectory(library.List(1));
        RunResult run = library.Run();
        EXPECT_EQ(run.status, 75) << "a directory named cd1.lst";
        ExpectReport(LogRows(run.err).back(), 75);
    }
    {
        Library library({1}, 1);
        WriteConfig(library.dir.path, library.data, library.lists + "/*", "1");
        RunResult run = library.Run();
        EXPECT_EQ(run.status, 64) << "a list directory holding *";
    }
}

TEST(Lists, ListDirEndingInABackslash)
{
    Library library({1, 1}, 1);
    // The literal adds a single backslash. It has to work as a separator, so that the list lands
    // at the same path as without it.
    WriteConfig(library.dir.path, library.data, library.lists + "\\", "1");
    RunResult run = library.Run();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadBytes(library.List(1)), "1\r\n2\r\n");
}

TEST(Lists, NineThousandNineHundredNinetyNineCds)
{
    Library library({9999, 1, 5000}, 9999);
    RunResult run = library.Run();
    // The log has about ten thousand rows; a failure shows only its start.
    EXPECT_EQ(run.status, 0) << run.err.substr(0, 200);
    std::vector<std::string> rows = LogRows(run.err);
    // One progress row for each CD, then four closing rows. Row 0 is CD 1, so CD 9999 is at index
    // 9998.
    ASSERT_EQ(rows.size(), 9999u + 4u);
    EXPECT_EQ(rows[9998], "Processing Offline CD # 9999");
    EXPECT_EQ(rows.back(), "Finished!");
    EXPECT_EQ(ReadBytes(library.List(9999)), "1\r\n");
    EXPECT_EQ(ReadBytes(library.List(5000)), "3\r\n");
    EXPECT_EQ(ReadBytes(library.List(1)), "2\r\n");
    EXPECT_FALSE(PathExists(library.List(2)));
}

TEST(Lists, FortyThousandAreasAreListedWhole)
{
    // Past 32767 records the areas must still all be visited and numbered.
    std::vector<int> offlineCds(40000);
    for (int j = 1; j <= 40000; ++j)
        offlineCds[j - 1] = j % 2 + 1; // odd areas on CD 2, even ones on CD 1
    Library library(offlineCds, 2);
    RunResult run = library.Run();
    EXPECT_EQ(run.status, 0) << run.err;
    std::string odd, even;
    // The expected lists are built in ascending area order, the order in which the run must write
    // them.
    for (int j = 1; j <= 40000; ++j)
        (j % 2 ? odd : even) += std::to_string(j) + "\r\n";
    EXPECT_EQ(ReadBytes(library.List(1)), even);
    EXPECT_EQ(ReadBytes(library.List(2)), odd);
}

TEST(Lists, RecordsPastTwoGigabytesAreListed)
{
    // A sparse area file of 600,000 records: record 524,289 starts at byte
    // 2^31, where a 32-bit signed file position first fails, and the file's
    // length does not fit one either. Only the two offlineCd fields are
    // written; the rest reads as 0x00 and matches no CD.
    Library library({}, 1);
    const std::string areaFile = library.areaFile;
    // There is no O_CREAT: the open relies on the area file that Library lays even without areas.
    int fd = open(areaFile.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The product is 2,457,600,000, more than a 32-bit int holds, so the multiplication is done in
    // off_t.
    ASSERT_EQ(ftruncate(fd, off_t {600000} * 4096), 0);
    const struct {
        off_t record;
        char offlineCd[2]; // little-endian
    } fields[] = {{524289, {1, 0}}, {600000, {1, 0}}};
    for (const auto& field : fields) {
        // Records count from 1, and the offlineCd field lies 1272 bytes into its record. For
        // record 524,289 that is 524,288 * 4096 + 1272 = 2,147,484,920.
        const off_t at = (field.record - 1) * 4096 + 1272;
        ASSERT_EQ(pwrite(fd, field.offlineCd, 2, at), 2) << field.record;
    }
    close(fd);

    RunResult run = library.Run();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(LogRows(run.err), FinishedRows(1));
    EXPECT_EQ(ReadBytes(library.List(1)), "524289\r\n600000\r\n");
}

// A list that cannot be written (here a directory of its name) ends the run
// at its CD: the lists before it are whole, the ones after it untouched.
TEST(Lists, AListThatCannotBeWrittenEndsTheRunAndEarlierListsStay)
{
    // CD 3 has no areas, so a run that got that far would delete its list. That the old text
    // survives shows that the run stopped at CD 2.
    Library library({1, 2, 1}, 3);
    WriteBytes(library.List(3), "before the run\r\n");
    MakeDirectory(library.List(2));
    RunResult run = library.Run();
    EXPECT_EQ(run.status, 75);
    ExpectReport(LogRows(run.err).back(), 75);
    EXPECT_EQ(ReadBytes(library.List(1)), "1\r\n3\r\n");
    EXPECT_EQ(ReadBytes(library.List(3)), "before the run\r\n");
}

} // namespace
