/*
 * Turns grid rows into log text; both functions compare the glyph, not the character code, with a
 * blank, so a code shown as a space counts as one.
 */
#include "platform/row_log.h"

#include <algorithm>
#include <string_view>

#include "platform/cp437.h"

namespace {

std::string_view GlyphAt(const GridView& grid, int row, int column)
{
    // Row and column count from 1: row 2, column 3 of 80 columns is index 82.
    return Cp437Glyph(
        grid.cells[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(grid.columns)
                   + static_cast<std::size_t>(column - 1)]
            .character);
}

} // namespace

std::size_t RowLogLine(const GridView& grid, int row, char* line)
{
    std::size_t length = 0;
    // The length up to the last non-blank glyph: "a b" and two blanks leave length 5 but end 3, so
    // the line end overwrites the first trailing blank.
    std::size_t end = 0;
    for (int c = 1; c <= grid.columns; ++c) {
        const std::string_view glyph = GlyphAt(grid, row, c);
        length += glyph.copy(line + length, glyph.size());
        if (glyph != " ")
            end = length;
    }
    line[end] = '\n';
    return end + 1;
}

bool RowInProgressHasText(const GridView& grid)
{
    if (grid.wrapPending)
        return false;
    for (int c = 1; c <= grid.columns; ++c) {
        if (GlyphAt(grid, grid.row, c) != " ")
            return true;
    }
    return false;
}
