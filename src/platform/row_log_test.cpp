/*
 * Checks the log's lines and the test for unlogged text on one-row grids built from strings, with
 * no display started.
 */
#include "platform/row_log.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// text must be no longer than columns; the cells after it stay 0x20.
std::vector<Cell> RowOf(const std::string& text, int columns)
{
    std::vector<Cell> cells(static_cast<std::size_t>(columns), Cell {0x20, 0x07});
    for (std::size_t i = 0; i < text.size(); ++i)
        cells[i].character = static_cast<uint8_t>(text[i]);
    return cells;
}

std::string LineOf(const GridView& grid, int row)
{
    char line[maxRowLogLine];
    // The length must be passed along, as RowLogLine writes no terminating zero.
    return {line, RowLogLine(grid, row, line)};
}

TEST(RowLogLine, ALineIsTheGlyphsWithoutTrailingBlanks)
{
    // 0x00 shows as a blank and is trimmed like one; 0xDB is the full block,
    // three bytes of UTF-8; a blank inside the row stays.
    const std::vector<Cell> cells = RowOf(std::string("a \xdb", 3) + std::string(2, '\0'), 8);
    // Three cells of text, two of 0x00 and three of 0x20 padding: both kinds of blank are trimmed.
    const GridView grid {1, 8, cells, 1, 1, false};
    EXPECT_EQ(LineOf(grid, 1), "a \xe2\x96\x88\n");
    const std::vector<Cell> blank = RowOf("", 8);
    EXPECT_EQ(LineOf({1, 8, blank, 1, 1, false}, 1), "\n");
}

TEST(RowLogLine, AFullRowOfTheWidestGlyphsFits)
{
    const std::vector<Cell> cells = RowOf(std::string(maxGridSize, '\xdb'), maxGridSize);
    const GridView grid {1, maxGridSize, cells, 1, 1, false};
    // Three bytes for each glyph and one for the line end use the buffer to its last byte.
    EXPECT_EQ(LineOf(grid, 1).size(), maxRowLogLine);
}

TEST(RowLogLine, TheRowInProgressHasTextUnlessBlankOrAlreadyLogged)
{
    const std::vector<Cell> cells = RowOf("x", 4);
    EXPECT_TRUE(RowInProgressHasText({1, 4, cells, 1, 2, false}));
    // The same text with the wrap pending counts as logged already.
    EXPECT_FALSE(RowInProgressHasText({1, 4, cells, 1, 2, true}));
    const std::vector<Cell> blank = RowOf(std::string(4, '\0'), 4);
    EXPECT_FALSE(RowInProgressHasText({1, 4, blank, 1, 1, false}));
}

} // namespace
