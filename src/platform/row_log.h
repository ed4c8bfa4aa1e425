// The lines of the row log (doc/design.md section 4), host-free, so that the
// row log is the same bytes on every host: a row's glyphs in UTF-8, trailing
// blanks removed, then a line end.
#pragma once

#include <cstddef>

#include "platform/grid_view.h"

// The most bytes a line of the row log takes: three per glyph, and the line
// end.
inline constexpr std::size_t maxRowLogLine = static_cast<std::size_t>(maxGridSize) * 3 + 1;

// Writes the line of the grid's row (1-based) into line, which has room for
// maxRowLogLine bytes; gives back its length.
std::size_t RowLogLine(const GridView& grid, int row, char* line);

// Whether the row the cursor stands on holds anything but blanks and is not
// in the log yet (a row whose wrap is pending went to the log with it).
bool RowInProgressHasText(const GridView& grid);
