/*
 * Sends raw bytes through OpenForInput and ReadLine and compares the lines delivered and the
 * status at the end. ReadAllLines keeps reading until ReadLine itself ends the run, so a case
 * closes with 62 when its text is used up and with 15 when a line is too long. A missing file has
 * its own test.
 */
#include "run/text_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "files.h"
#include "run_end.h"
#include "temp_dir.h"

namespace {

struct LinesRead {
    std::vector<Text> lines;
    int endStatus; // the status the first missing line ended the run with
};

// Writes the bytes to a fresh file and reads lines from it until the run ends.
LinesRead ReadAllLines(const std::string& bytes)
{
    RunEndCatcher catcher;
    TempDir dir {"romlist-text-file"};
    const std::string path = dir / "lines";
    WriteBytes(path, bytes);
    // Declared outside the lambda, so that the lines read before the run ended are still there
    // afterwards.
    LinesRead result;
    InputFile file;
    result.endStatus = EndStatus([&] {
        // The block edge cases in Cases depend on this 128.
        OpenForInput(file, path, 128);
        // A bound for a reader that would never end; no case has more than 4 lines. Running
        // through all 100 would give no status that a case expects.
        for (int i = 0; i < 100; ++i)
            result.lines.push_back(ReadLine(file));
    });
    return result;
}

struct Case {
    const char* name;
    std::string bytes;
    std::vector<Text> lines;
    int endStatus;
};

std::vector<Case> Cases()
{
    // What several cases share: the final line reads the same whether CR LF, Ctrl-Z or the end of
    // the file closes it.
    const std::vector<Text> config = {"C:\\DATA", "C:\\LISTS", "12"};
    // 127 bytes put the CR in the last place of the first block and its LF at the start of the
    // second. The case with 255 bytes does the same at 256, where the piece in ReadLine is full as
    // well.
    std::string atBlockEdge(127, 'x');
    return {
        {"CR LF", "C:\\DATA\r\nC:\\LISTS\r\n12\r\n", config, 62},
        {"nothing after the last line", "C:\\DATA\r\nC:\\LISTS\r\n12", config, 62},
        {"Ctrl-Z after the last CR LF", "C:\\DATA\r\nC:\\LISTS\r\n12\r\n\x1A", config, 62},
        {"Ctrl-Z after the digits", "C:\\DATA\r\nC:\\LISTS\r\n12\x1A\r\nmore\r\n", config, 62},
        {"LF alone is a character", "C:\\DATA\nC:\\LISTS\n12\n", {"C:\\DATA\nC:\\LISTS\n12\n"}, 62},
        {"LF CR", "C:\\DATA\n\rC:\\LISTS\n\r12\n\r", {"C:\\DATA\n", "C:\\LISTS\n", "12\n"}, 62},
        {"CR LF LF",
         "C:\\DATA\r\n\nC:\\LISTS\r\n\n12\r\n\n",
         {"C:\\DATA", "\nC:\\LISTS", "\n12", "\n"},
         62},
        {"CR CR LF", "C:\\DATA\r\r\nC:\\LISTS\r\r\n", {"C:\\DATA", "", "C:\\LISTS", ""}, 62},
        {"a 300-byte line", std::string(300, 'a') + "\r\nb", {std::string(300, 'a'), "b"}, 62},
        {"16366 bytes is the longest line", std::string(16366, 'a'), {std::string(16366, 'a')}, 62},
        {"16367 bytes is too long", std::string(16367, 'a') + "\r\n", {}, 15},
        {"two lines", "C:\\DATA\r\nC:\\LISTS\r\n", {"C:\\DATA", "C:\\LISTS"}, 62},
        {"an empty file", "", {}, 62},
        {"CR at byte 128, its LF at byte 129", atBlockEdge + "\r\nnext", {atBlockEdge, "next"}, 62},
        {"CR LF across the second block edge",
         std::string(255, 'y') + "\r\nz",
         {std::string(255, 'y'), "z"},
         62},
        {"Ctrl-Z mid-line is never consumed", "ab\x1A\x1A\r\n", {"ab"}, 62},
        {"any other byte is a character",
         std::string("\0\t \xFF\x80", 5) + "\r\n",
         {std::string("\0\t \xFF\x80", 5)},
         62},
        {"empty lines", "\r\n\r\n", {"", ""}, 62},
    };
}

TEST(ReadLine, LineEndsAndLimits)
{
    for (const Case& c : Cases()) {
        LinesRead read = ReadAllLines(c.bytes);
        // The line that is too long must not be delivered in part, so its case expects no lines at
        // all.
        EXPECT_EQ(read.lines, c.lines) << c.name;
        EXPECT_EQ(read.endStatus, c.endStatus) << c.name;
    }
}

TEST(OpenForInput, MissingFileIs53AndNothingIsCreated)
{
    RunEndCatcher catcher;
    TempDir dir {"romlist-text-file"};
    const std::string path = dir / "no-such-file";
    InputFile file;
    EXPECT_EQ(EndStatus([&] { OpenForInput(file, path, 128); }), 53);
    // Opening for input must not leave an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
