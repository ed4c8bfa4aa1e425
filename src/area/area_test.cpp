#include "area/area.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/failure_note.h"

#include "area_fixture.h"
#include "files.h"
#include "run_end.h"

namespace fs = std::filesystem;

namespace {

TEST_F(AreaFixture, CountAndRecordContents)
{
    struct Case {
        std::size_t fileLength;
        int32_t count;
        int32_t record; // the record to load
    };
    for (Case c : {Case {0, 0, 1},
                   {4095, 0, 1},
                   {4096, 1, 1},
                   {8192, 2, 2},
                   {10000, 2, 3},
                   {10000, 2, 2},
                   {8192, 2, 5}}) {
        std::string bytes = PatternBytes(c.fileLength);
        WriteAreaFile(bytes);
        LoadArea(1);
        EXPECT_EQ(AreaCount(), c.count) << c.fileLength;
        CloseAreaFile();
        LoadArea(c.record);
        CloseAreaFile();
        // What the file holds at the record's place, then 0x00 up to 4096 bytes.
        std::size_t start = (static_cast<std::size_t>(c.record) - 1) * 4096;
        std::string expected = start < bytes.size() ? bytes.substr(start, 4096) : "";
        expected.resize(4096, '\0');
        EXPECT_EQ(std::memcmp(areaRecord, expected.data(), 4096), 0)
            << c.fileLength << " record " << c.record;
    }
}

TEST_F(AreaFixture, OfflineCdIsSignedLittleEndian)
{
    struct Case {
        uint8_t low, high;
        int16_t offlineCd;
    };
    // A low byte of 0x80 and above under a high byte other than 0xFF shows a
    // low byte taken as signed.
    for (Case c : {Case {0x07, 0x00, 7},
                   {0x0F, 0x27, 9999},
                   {0xFF, 0xFF, -1},
                   {0x00, 0x80, -32768},
                   {0x80, 0x00, 128},
                   {0xFF, 0x00, 255},
                   {0xE8, 0x03, 1000},
                   {0xFF, 0x7F, 32767},
                   {0xC8, 0x80, -32568}}) {
        std::string record(4096, '\0');
        record[1272] = static_cast<char>(c.low);
        record[1273] = static_cast<char>(c.high);
        WriteAreaFile(record);
        LoadArea(1);
        CloseAreaFile();
        EXPECT_EQ(AreaOfflineCd(), c.offlineCd);
    }
}

TEST_F(AreaFixture, RecordNumbersBelowOneTouchNothing)
{
    WriteAreaFile(PatternBytes(4096));
    LoadArea(1);
    CloseAreaFile();
    std::string before(reinterpret_cast<const char*>(areaRecord), 4096);
    fs::remove_all(base / "MWORK");
    for (int32_t n : {0, -5}) {
        LoadArea(n); // with no MWORK, any open would end the run
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(areaRecord), 4096), before);
        EXPECT_EQ(EndStatus(AreaCount), 52) << "no file may be open after LoadArea(" << n << ")";
    }
    EXPECT_FALSE(fs::exists(base / "MWORK"));
}

TEST_F(AreaFixture, MissingFileIsCreatedEmptyAndNothingElse)
{
    LoadArea(1);
    EXPECT_EQ(AreaCount(), 0);
    CloseAreaFile();
    EXPECT_EQ(AreaOfflineCd(), 0);
    ASSERT_TRUE(fs::is_regular_file(base / "MWORK" / "FAREA.DAT"));
    EXPECT_EQ(fs::file_size(base / "MWORK" / "FAREA.DAT"), 0u);
    EXPECT_EQ(std::distance(fs::directory_iterator(base / "MWORK"), fs::directory_iterator()), 1);
}

TEST_F(AreaFixture, MissingDirectoryIs76FromTheAreaModule)
{
    fs::remove_all(base / "MWORK");
    EXPECT_EQ(EndStatus([] { LoadArea(1); }), 76);
    EXPECT_GE(currentStep, 65536u);
    EXPECT_LT(currentStep, 2u * 65536u);
    EXPECT_FALSE(fs::exists(base / "MWORK"));
}

TEST_F(AreaFixture, DirectoryNamedLikeTheFileIs75)
{
    fs::create_directory(base / "MWORK" / "FAREA.DAT");
    EXPECT_EQ(EndStatus([] { LoadArea(1); }), 75);
}

TEST_F(AreaFixture, BaseDirEndingInABackslash)
{
    WriteAreaFile(std::string(4096, '\0') + std::string(4096, '\x01'));
    baseDir += "\\";
    LoadArea(2);
    EXPECT_EQ(AreaCount(), 2);
    CloseAreaFile();
    EXPECT_EQ(AreaOfflineCd(), 0x0101);
}

TEST_F(AreaFixture, ReadOnlyFileIsReadAndLeftAlone)
{
    WriteAreaFile(std::string(4096, '\x03'));
    fs::permissions(base / "MWORK" / "FAREA.DAT", fs::perms::owner_read);
    LoadArea(1);
    EXPECT_EQ(AreaCount(), 1);
    CloseAreaFile();
    EXPECT_EQ(AreaOfflineCd(), 0x0303);
}

// Once the records are counted, an area file found missing is not made
// again: that would read every counted record as zeros and delete the
// lists of every later CD. The open reports it, 53, and creates nothing.
TEST_F(AreaFixture, AfterTheCountAMissingFileIs53AndNotCreated)
{
    WriteAreaFile(std::string(8192, '\x05'));
    LoadArea(1);
    EXPECT_EQ(AreaCount(), 2);
    CloseAreaFile();
    fs::remove(base / "MWORK" / "FAREA.DAT");
    EXPECT_EQ(EndStatus([] { LoadArea(2); }), 53);
    EXPECT_EQ(currentStep, 65568u);
    EXPECT_FALSE(fs::exists(base / "MWORK" / "FAREA.DAT"));
    // The same file back again is read as it is.
    WriteAreaFile(std::string(4096, '\0') + std::string(4096, '\x06'));
    LoadArea(2);
    CloseAreaFile();
    EXPECT_EQ(AreaOfflineCd(), 0x0606);
}

TEST_F(AreaFixture, RecordPastThirtyTwoBitPositionsIs63)
{
    WriteAreaFile(std::string(4096, '\0'));
    EXPECT_EQ(EndStatus([] { LoadArea(1048577); }), 63);
}

} // namespace
