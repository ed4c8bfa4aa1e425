// The two displays of the console grid: the terminal (/dev/tty), drawn with
// absolute cursor moves and code page 437 glyphs, one write(2) per console
// operation; and, when there is no terminal, the row log on standard error,
// one line per row once the row can no longer change.
#pragma once

// Opens the controlling terminal (/dev/tty) for the display; -1 when the
// process has none.
int OpenTerminal();

// The terminal's size; 25 rows or 80 columns where it reports 0.
void TerminalSize(int fd, int& rows, int& columns);

// Starts showing the grid (the global console) on the terminal fd: the
// cursor is hidden and the attribute 0x07 set. The fd stays the caller's.
void StartTerminalDisplay(int fd);

// Starts the row log on fd (standard error in a run).
void StartRowLog(int fd);

// Ends the display. The terminal shows its cursor again at the grid cursor,
// colours reset; the row log writes the row in progress if anything stands
// on it. Nothing happens when no display is started.
void StopDisplay();

// What a console operation does to the grid, told in the order it happens;
// the display collects it and writes it out at ShowOperationEnd.
void ShowCell(int row, int column); // after the cell has been set
void ShowRowLeft(int row);          // the cursor left the row by a line end or a wrap
void ShowScroll();                  // before the grid scrolls up one row
void ShowClear();                   // before the grid is cleared
void ShowOperationEnd();            // one write(2) of all that was collected

// Async-signal-safe: shows the terminal's cursor and resets its colours
// (a prebuilt string), for the ends by SIGTERM, SIGHUP and SIGQUIT.
void ShowCursorFromSignal();
