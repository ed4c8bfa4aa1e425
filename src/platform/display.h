// The two displays of the console grid: the terminal (/dev/tty), drawn with
// absolute cursor moves and code page 437 glyphs, one write(2) per console
// operation; and, when there is no terminal or it cannot take cursor
// addressing, the row log on standard error, one line per row once the row
// can no longer change. The display keeps no grid of its own and reads none:
// every call is handed the grid it is to show.
#pragma once

#include <string_view>

#include "platform/grid_view.h"

// Starts showing the grid on the terminal fd, in its top-left corner: the
// cursor is hidden, a scrolling region or origin mode left set by an earlier
// program reset (unless the job is in the background), and the attribute
// 0x07 set. NO_COLOR set and not empty shows 0x07 in the terminal's own
// colours. The fd stays the caller's. The grid's size stays what it is here
// until the display stops. Either start first stops a display still started,
// the grid handed being the one it showed.
void StartTerminalDisplay(int fd, const GridView& grid);

// Starts the row log on fd (standard error in a run).
void StartRowLog(int fd, const GridView& grid);

// Ends the display. The terminal shows its cursor again at the grid cursor,
// colours reset, and a line end follows when that cursor is not in column 1
// (so the shell's prompt starts a row of its own); a job in the background
// only resets the colours. The row log writes the row in progress if
// anything stands on it. Nothing happens when no display is started.
void StopDisplay(const GridView& grid);

// What a console operation does to the grid, told in the order it happens;
// the display collects it and writes it out at ShowOperationEnd.
void ShowCell(const GridView& grid, int row, int column); // after the cell has been set
void ShowRowLeft(const GridView& grid, int row); // the cursor left the row: a line end, a wrap
void ShowScroll(const GridView& grid);           // before the grid scrolls up one row
void ShowClear(const GridView& grid);            // before the grid is cleared
void ShowOperationEnd(const GridView& grid);     // one write(2) of all that was collected

// Async-signal-safe, for the handlers. Hand back: CAN, ending any sequence
// the signal cut off, then the cursor shown if it was hidden, colours and
// scrolling region reset, for an end by a signal and before a stop. Resume,
// for SIGCONT: the cursor hidden again in the foreground, and the next write
// draws the whole grid again (whatever ran during the stop may have written
// on the terminal, set a scrolling region or changed its size). Neither
// waits more than a moment for a terminal that takes nothing: the rest is
// dropped. Resized, for SIGWINCH: only notes it; the next write reads the
// terminal's size and draws the whole grid again, the grid keeping its own
// size.
void HandBackTerminalFromSignal();
void ResumeTerminalFromSignal();
void NoteTerminalResizedFromSignal();

// Writes the bytes to fd as the row log is written: a full non-blocking
// descriptor is waited on, any other failure drops the rest. Only write(2)
// and poll(2).
void WriteWaiting(int fd, std::string_view bytes);
