// The run's dealings with the host around the console grid: the handlers of
// the run's signals, the controlling terminal and its keyboard, and the
// display picked for it (the terminal when it takes cursor addressing, else
// the row log on standard error).
#pragma once

#include <csignal>

#include "platform/display.h"

// Opens the controlling terminal (/dev/tty) for the display; -1 when the
// process has none.
int OpenTerminal();

// Whether the terminal named by TERM takes cursor addressing: not when TERM
// is unset, empty or "dumb" (an editor's shell buffer, an IDE console).
bool TerminalTakesCursorAddressing();

// The grid's size on the terminal: 25 rows or 80 columns where it reports
// 0, at most maxGridSize of each.
void TerminalSize(int fd, int& rows, int& columns);

// Catches the run's signals (the break key only sets *breakFlag), opens the
// controlling terminal and picks the display. rows and columns get the size
// the grid takes for it: the terminal's, else 25 by 80.
void OpenTerminalSession(volatile std::sig_atomic_t* breakFlag, int& rows, int& columns);

// Starts the display picked on the grid, which has the size given, then
// takes the terminal's keyboard (under the row log as well).
void StartSessionDisplay(const GridView& grid);

// Stops the display on the grid as it stands, hands the keyboard and the
// signals back and closes the terminal. Does nothing when nothing is open.
void CloseTerminalSession(const GridView& grid);

// ---- The host part's, for the steps above: nothing above the layer calls
// these. ----

// The descriptor the row log is written to: standard error.
int RowLogDescriptor();

// The keyboard of the terminal open (or -1 when there is none): the
// terminal itself, or a device of its own; -1 when there is no keyboard.
int OpenTerminalKeyboard(int terminalFd);

// Closes the terminal and its keyboard, each -1 when not open.
void CloseTerminal(int terminalFd, int keyboardFd);
