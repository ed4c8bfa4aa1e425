// The console grid as a display reads it: its cells, its size and its
// cursor. Needs nothing but the standard library, so that every display,
// and the row log's lines, can take it.
#pragma once

#include <cstdint>
#include <span>

// A cell of the grid, as in the PC's text display memory.
struct Cell {
    uint8_t character;
    uint8_t attribute;
};

// The grid as the display reads it: rows * columns cells, row by row, and
// the cursor (1-based). wrapPending: the last cell of the bottom row was just
// written, and the scroll waits for what comes next.
struct GridView {
    int rows;
    int columns;
    std::span<const Cell> cells;
    int row;
    int column;
    bool wrapPending;
};

// The grid never grows past this many rows or columns, whatever size a
// terminal reports (the PC's own fields hold no more).
inline constexpr int maxGridSize = 256;
