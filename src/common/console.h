// The console: a grid of rows by columns of cells (character, attribute)
// with a cursor, kept in memory, and the print operations that write into
// it. The grid is shown on the display that platform/terminal_session.h
// picks (the terminal, or a row log on standard error when there is none).
#pragma once

#include <csignal>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/display.h"

struct ConsoleState {
    int rows = 25;
    int columns = 80;
    // rows * columns, row by row, in storage of the program's own that is
    // there from the start, as display memory was: a report for lack of
    // memory must find its grid.
    std::span<Cell> cells;
    int row = 1;              // 1-based
    int column = 1;           // 1-based
    bool wrapPending = false; // the last item ended in the last cell of the bottom row
    uint8_t attribute = 0x07; // light grey on black, never changed
};

extern ConsoleState console;

// The grid as the display is handed it.
GridView ConsoleView();

// Set by the break key (Ctrl+C, SIGINT); acted on by PrintText and PrintNumber.
extern volatile std::sig_atomic_t breakFlag;

// The ends a print can meet: breakEnd, when the break check finds the flag
// set, and pendingErrorCheck, which PrintNumber calls after the break check
// and which ends the run when an arithmetic error waits to be reported.
// Neither returns once it ends the run. The ends of a run write their report
// into this grid and so stand above it: they are handed down here by
// common/print_ends.h. Unset, a print meets neither, so OpenConsole refuses
// to open without them.
extern void (*breakEnd)();
extern void (*pendingErrorCheck)();

// Opens the terminal session (the run's signals, the terminal, the
// keyboard, the display: the terminal, else the row log, also on a terminal
// whose TERM cannot place the cursor); the grid takes the display's size,
// at most 256 by 256. With breakEnd or pendingErrorCheck unset it opens
// nothing and ends the process with status 51 (internal error) and
// "romlist: starting: ..." on standard error.
void OpenConsole();

// Closes the terminal session: the row in progress goes to the log, the
// terminal's cursor is shown at the grid cursor, its settings restored.
void CloseConsole();

void ClearScreen();
void PrintText(std::string_view text);
void PrintNumber(int16_t n);
void PrintNewline();

// Puts the bytes at the cursor with the wrap, without the fit rule and
// without the break check (the fatal error report is written this way).
void WriteCharacters(std::string_view text);

// ---- For tests only (and the console driver that the end-to-end suites
// run): the program itself never calls these. ----

// A grid of the given size with no display behind it.
void OpenConsoleWithoutDisplay(int rows, int columns);

// The character of the cell at row r, column c (both 1-based).
inline uint8_t CharacterAt(int r, int c)
{
    const auto row = static_cast<std::size_t>(r - 1);
    const auto column = static_cast<std::size_t>(c - 1);
    return console.cells[row * static_cast<std::size_t>(console.columns) + column].character;
}
