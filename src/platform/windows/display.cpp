#include "platform/display.h"

#include <algorithm>
#include <cstdlib>
#include <windows.h>

#include "platform/cp437.h"
#include "platform/row_log.h"
#include "platform/windows/host_calls.h"

namespace {

enum class Mode { none, console, rowLog };

Mode mode = Mode::none;
HANDLE displayHandle = INVALID_HANDLE_VALUE;

// The console as the run found it, handed back at every end: its colours
// (the attribute new text gets), its cursor, its output mode.
CONSOLE_SCREEN_BUFFER_INFO found {};
CONSOLE_CURSOR_INFO foundCursor {};
DWORD foundMode = 0;
bool cursorKnown = false;
bool modeKnown = false;

// Where the grid's top-left cell stands in the console's buffer: the
// window's top-left corner.
COORD origin {0, 0};

// NO_COLOR: attribute 0x07 is shown in the console's own colours.
WORD plainAttribute = 0x07;

// The rows the operation changed (1-based; 0: none), drawn at its end with
// one cell write. A scroll or a clearing changes them all.
int dirtyTop = 0;
int dirtyBottom = 0;

// The cells of one write, in the program's own storage: the terminal's
// restoring and the report for lack of memory never need the heap.
CHAR_INFO cellBuffer[static_cast<std::size_t>(maxGridSize) * maxGridSize];

// The row log's lines of the operation, written at its end; a fuller buffer
// is written out before it takes more.
char logBuffer[16 * maxRowLogLine];
std::size_t logLength = 0;

// For the handlers (the console's control handler thread, the filter of an
// unhandled exception): the console to hand back, or none.
volatile HANDLE signalConsole = INVALID_HANDLE_VALUE;

// Display errors never stop the job: what is not written is dropped. A
// pipe that is full makes WriteFile wait, so nothing is lost from the log.
void WriteOut(HANDLE handle, std::string_view bytes)
{
    while (!bytes.empty()) {
        DWORD n = 0;
        const DWORD count = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (!host.WriteStream(handle, bytes.data(), count, &n, nullptr) || n == 0)
            return;
        bytes.remove_prefix(n);
    }
}

void FlushLog()
{
    WriteOut(displayHandle, std::string_view(logBuffer, logLength));
    logLength = 0;
}

void AppendLogRow(const GridView& grid, int row)
{
    if (sizeof logBuffer - logLength < maxRowLogLine)
        FlushLog();
    logLength += RowLogLine(grid, row, logBuffer + logLength);
}

void MarkDirty(int top, int bottom)
{
    dirtyTop = dirtyTop == 0 ? top : std::min(dirtyTop, top);
    dirtyBottom = std::max(dirtyBottom, bottom);
}

SHORT Short(int n)
{
    return static_cast<SHORT>(n);
}

void DrawDirtyRows(const GridView& grid)
{
    if (dirtyTop == 0)
        return;
    const auto width = static_cast<std::size_t>(grid.columns);
    const auto first = static_cast<std::size_t>(dirtyTop - 1) * width;
    const auto count = static_cast<std::size_t>(dirtyBottom - dirtyTop + 1) * width;
    for (std::size_t i = 0; i < count; ++i) {
        const Cell cell = grid.cells[first + i];
        cellBuffer[i].Char.UnicodeChar = static_cast<WCHAR>(Cp437CodePoint(cell.character));
        cellBuffer[i].Attributes = cell.attribute == 0x07 ? plainAttribute : cell.attribute;
    }
    SMALL_RECT region {origin.X, Short(origin.Y + dirtyTop - 1), Short(origin.X + grid.columns - 1),
                       Short(origin.Y + dirtyBottom - 1)};
    host.WriteConsoleOutputW(displayHandle, cellBuffer,
                             COORD {Short(grid.columns), Short(dirtyBottom - dirtyTop + 1)},
                             COORD {0, 0}, &region);
    dirtyTop = dirtyBottom = 0;
}

// The console's cursor where the grid's stands; on the last cell while the
// wrap is pending.
void PlaceCursor(const GridView& grid)
{
    const int row = grid.wrapPending ? grid.rows : grid.row;
    const int column = grid.wrapPending ? grid.columns : grid.column;
    host.SetConsoleCursorPosition(displayHandle,
                                  COORD {Short(origin.X + column - 1), Short(origin.Y + row - 1)});
}

// What the run changed on the console, as it found it.
void HandBack(HANDLE console)
{
    host.SetConsoleTextAttribute(console, found.wAttributes);
    if (modeKnown)
        host.SetConsoleMode(console, foundMode);
    if (cursorKnown)
        host.SetConsoleCursorInfo(console, &foundCursor);
}

void BeginDisplay(Mode newMode, HANDLE handle, const GridView& grid)
{
    StopDisplay(grid);
    mode = newMode;
    displayHandle = handle;
    dirtyTop = dirtyBottom = 0;
    logLength = 0;
}

} // namespace

void StartTerminalDisplay(int fd, const GridView& grid)
{
    BeginDisplay(Mode::console, HandleOf(fd), grid);
    found = {};
    found.wAttributes = 0x07;
    if (host.GetConsoleScreenBufferInfo(displayHandle, &found))
        origin = COORD {found.srWindow.Left, found.srWindow.Top};
    else
        origin = COORD {0, 0};
    cursorKnown = host.GetConsoleCursorInfo(displayHandle, &foundCursor) != 0;
    modeKnown = host.GetConsoleMode(displayHandle, &foundMode) != 0;
    const char* noColor = std::getenv("NO_COLOR");
    plainAttribute = noColor != nullptr && *noColor != '\0'
        ? static_cast<WORD>(found.wAttributes & 0xff)
        : 0x07;
    signalConsole = displayHandle;
    // The cells carry their own attributes; whatever the console writes
    // itself meanwhile (an echo the keyboard lets through) is 0x07 as well.
    host.SetConsoleTextAttribute(displayHandle, plainAttribute);
    if (cursorKnown) {
        const CONSOLE_CURSOR_INFO hidden {foundCursor.dwSize, FALSE};
        host.SetConsoleCursorInfo(displayHandle, &hidden);
    }
    PlaceCursor(grid);
}

void StartRowLog(int fd, const GridView& grid)
{
    BeginDisplay(Mode::rowLog, HandleOf(fd), grid);
}

void StopDisplay(const GridView& grid)
{
    switch (mode) {
    case Mode::none:
        return;
    case Mode::console:
        signalConsole = INVALID_HANDLE_VALUE;
        DrawDirtyRows(grid);
        PlaceCursor(grid);
        HandBack(displayHandle);
        // A report ends without a line end: the prompt gets a row of its
        // own, the grid stays as it is.
        if (grid.wrapPending || grid.column != 1)
            WriteOut(displayHandle, "\r\n");
        break;
    case Mode::rowLog:
        if (RowInProgressHasText(grid))
            AppendLogRow(grid, grid.row);
        FlushLog();
        break;
    }
    mode = Mode::none;
    displayHandle = INVALID_HANDLE_VALUE;
}

void ShowCell(const GridView&, int row, int)
{
    if (mode == Mode::console)
        MarkDirty(row, row);
}

void ShowRowLeft(const GridView& grid, int row)
{
    if (mode == Mode::rowLog)
        AppendLogRow(grid, row);
}

void ShowScroll(const GridView& grid)
{
    // The grid scrolls in memory; the console's rows are all written anew.
    if (mode == Mode::console)
        MarkDirty(1, grid.rows);
}

void ShowClear(const GridView& grid)
{
    if (mode == Mode::rowLog) {
        // Text once on the screen is never lost from the log.
        if (RowInProgressHasText(grid))
            AppendLogRow(grid, grid.row);
    } else if (mode == Mode::console) {
        MarkDirty(1, grid.rows);
    }
}

void ShowOperationEnd(const GridView& grid)
{
    if (mode == Mode::console) {
        DrawDirtyRows(grid);
        PlaceCursor(grid);
    } else if (mode == Mode::rowLog && logLength != 0) {
        FlushLog();
    }
}

void HandBackTerminalFromSignal()
{
    const HANDLE console = signalConsole;
    if (console == INVALID_HANDLE_VALUE)
        return;
    signalConsole = INVALID_HANDLE_VALUE;
    HandBack(console);
}

void ResumeTerminalFromSignal()
{
    // Windows stops no process of a console: there is nothing to take again.
}

void WriteWaiting(int fd, std::string_view bytes)
{
    WriteOut(HandleOf(fd), bytes);
}
