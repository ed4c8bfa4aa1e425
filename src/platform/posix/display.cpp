#include "platform/display.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/interrupted.h"
#include "platform/posix/window_size.h"
#include "platform/row_log.h"

namespace {

enum class Mode { none, terminal, rowLog };

Mode mode = Mode::none;
int displayFd = -1;

// The display's buffer takes its first storage from the program's own, so
// that the report for lack of memory and the terminal's restoring never need
// the heap (doc/design.md section 3); only a buffer grown past it does.
constexpr std::size_t outputReserve = 4096;
alignas(std::max_align_t) char outputStorage[outputReserve + 1];
bool outputStorageTaken = false;

template<class T> struct OutputAllocator {
    using value_type = T;
    OutputAllocator() = default;
    template<class U> OutputAllocator(const OutputAllocator<U>&) { }
    T* allocate(std::size_t n)
    {
        if (!outputStorageTaken && n * sizeof(T) <= sizeof outputStorage) {
            outputStorageTaken = true;
            return reinterpret_cast<T*>(outputStorage);
        }
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t)
    {
        if (reinterpret_cast<char*>(p) == outputStorage)
            outputStorageTaken = false;
        else
            ::operator delete(p);
    }
    friend bool operator==(OutputAllocator, OutputAllocator) { return true; }
};

// What one operation sends, kept from one operation to the next so that
// writing costs no allocation.
std::basic_string<char, std::char_traits<char>, OutputAllocator<char>> output;

// Where the terminal's own cursor stands after what output holds so far;
// 0 when unknown.
int terminalRow = 0;
int terminalColumn = 0;

// The terminal's own size, as it was at the start or at the last drawing of
// the whole grid; 0 when it reports none (then taken as the grid's). A
// larger terminal shows the grid in its top-left corner, with a scrolling
// region of the grid's rows so that a line feed on the grid's bottom row
// scrolls the grid; a smaller one shows the grid's top-left corner, and
// nothing is written past its edges (the terminal would put it on its last
// row or column, over what stands there).
int screenRows = 0;
int screenColumns = 0;

// The sequence that shows attribute 0x07.
constexpr std::string_view attribute07 = "\x1b[0;37;40m";
constexpr std::string_view attribute07NoColor = "\x1b[0m";
std::string_view attribute = attribute07;

// For the signal handlers: the fd (-1: no terminal display), what is set on
// the terminal now, whether the next operation must place the cursor
// absolutely, and whether the next write must draw the whole grid again: the
// terminal's size changed (SIGWINCH), or the job goes on after a stop, and
// whatever ran meanwhile may have written on the terminal, set a scrolling
// region or changed its size (the resize of a stopped job is told to the
// shell, not to it).
volatile std::sig_atomic_t signalFd = -1;
volatile std::sig_atomic_t cursorHidden = 0;
volatile std::sig_atomic_t regionSet = 0;
volatile std::sig_atomic_t resumed = 0;
volatile std::sig_atomic_t redrawWanted = 0;

constexpr std::string_view showCursor = "\x1b[?25h";
constexpr std::string_view hideCursor = "\x1b[?25l";
constexpr std::string_view colourReset = "\x1b[0m";
constexpr std::string_view cancelSequence = "\x18";
// The scrolling region's reset moves the cursor home: saved and restored
// around it (ESC 7, ESC 8) where the cursor must stay.
constexpr std::string_view regionResetInPlace = "\0337\x1b[r\0338";
// What an earlier program may have left set that changes where text lands:
// origin mode (cursor moves counted from the region's top) and a scrolling
// region (a line feed on the bottom row would not scroll). Both move the
// cursor home.
constexpr std::string_view placementReset = "\x1b[?6l\x1b[r";

// What is left of a wait limit (milliseconds, in all, from start); -1 for
// no limit.
int TimeLeft(const timespec& start, int waitLimit)
{
    if (waitLimit < 0)
        return -1;
    timespec now {};
    host.clockGettime(CLOCK_MONOTONIC, &now);
    // 64 bits: time_t is, where long is not (32-bit ARM).
    const int64_t waited = static_cast<int64_t>(now.tv_sec - start.tv_sec) * 1000
        + static_cast<int64_t>(now.tv_nsec - start.tv_nsec) / 1'000'000;
    return waited >= waitLimit ? 0 : waitLimit - static_cast<int>(waited);
}

// Display errors never stop the job (SIGPIPE is ignored): they are dropped.
// A descriptor left non-blocking by the caller is waited on when it is full:
// a row once on the screen is never lost from the log. With a wait limit
// (milliseconds, in all) the rest is dropped once it has passed; a wait that
// a signal interrupts goes on for the time that is left. Only write(2),
// poll(2) and clock_gettime(2): the handlers use it too.
void WriteOut(int fd, std::string_view bytes, int waitLimit = -1)
{
    timespec start {};
    if (waitLimit >= 0)
        host.clockGettime(CLOCK_MONOTONIC, &start);
    while (!bytes.empty()) {
        const ssize_t n
            = MadeAgainWhenInterrupted([&] { return host.write(fd, bytes.data(), bytes.size()); });
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return;
        pollfd writable {fd, POLLOUT, 0};
        const int ready = MadeAgainWhenInterrupted([&] {
            const int timeout = TimeLeft(start, waitLimit);
            return timeout == 0 ? 0 : host.poll(&writable, 1, timeout);
        });
        if (ready <= 0 || (writable.revents & POLLOUT) == 0)
            return; // the reader is gone, or the limit has passed
    }
}

// How long a handler waits, in all, for a terminal that takes nothing: one
// that nobody reads (a remote login that stopped reading, a pane whose
// reader is gone) must not keep a killed process alive.
constexpr int handlerWaitLimit = 150;

// The handlers' writes: the descriptor is the run's own open of /dev/tty,
// made non-blocking for the while so that a full terminal cannot hold the
// handler in write(2) itself.
void WriteOutFromSignal(int fd, std::string_view bytes)
{
    const int flags = host.fcntl(fd, F_GETFL, 0);
    const bool blocking = flags >= 0 && (flags & O_NONBLOCK) == 0;
    if (blocking)
        host.fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    WriteOut(fd, bytes, handlerWaitLimit);
    if (blocking)
        host.fcntl(fd, F_SETFL, flags);
}

void AppendNumber(int n)
{
    char digits[12];
    char* p = digits + sizeof digits;
    do {
        *--p = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    output.append(p, digits + sizeof digits);
}

// After a stop the terminal's cursor is wherever the shell left it.
void ForgetCursorIfResumed()
{
    if (resumed) {
        resumed = 0;
        terminalRow = terminalColumn = 0;
    }
}

void BeginOutput()
{
    ForgetCursorIfResumed();
    if (output.empty())
        output.append(attribute);
}

// The grid's rows and columns that the terminal shows: all of them on a
// terminal at least as large, its top-left corner on a smaller one.
int ShownRows(const GridView& grid)
{
    return screenRows > 0 ? std::min(grid.rows, screenRows) : grid.rows;
}

int ShownColumns(const GridView& grid)
{
    return screenColumns > 0 ? std::min(grid.columns, screenColumns) : grid.columns;
}

void MoveTerminalCursor(int row, int column)
{
    output.append("\x1b[");
    AppendNumber(row);
    output.push_back(';');
    AppendNumber(column);
    output.push_back('H');
    terminalRow = row;
    terminalColumn = column;
}

uint8_t CharacterAt(const GridView& grid, int row, int column)
{
    return grid
        .cells[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(grid.columns)
               + static_cast<std::size_t>(column - 1)]
        .character;
}

// The cell of the grid at (row, column) drawn on the terminal's row onRow.
void PutGlyphOn(const GridView& grid, int row, int column, int onRow)
{
    if (terminalRow != onRow || terminalColumn != column)
        MoveTerminalCursor(onRow, column);
    output.append(Cp437Glyph(CharacterAt(grid, row, column)));
    // Past the last column (W + 1) the terminal's own wrap is pending: only
    // an absolute move leads to another cell from there.
    terminalColumn = column + 1;
}

void PutGlyph(const GridView& grid, int row, int column)
{
    if (row <= ShownRows(grid) && column <= ShownColumns(grid))
        PutGlyphOn(grid, row, column, row);
}

// The row of the grid drawn on the terminal's row onRow, which is blank.
void DrawRowOn(const GridView& grid, int row, int onRow)
{
    for (int c = 1; c <= ShownColumns(grid); ++c) {
        if (Cp437Glyph(CharacterAt(grid, row, c)) != " ")
            PutGlyphOn(grid, row, c, onRow);
    }
}

// Makes text land where the grid says, whatever an earlier program left
// set, and sets the scrolling region of the grid's rows on a taller
// terminal.
void AppendTaking(const GridView& grid)
{
    output.append(placementReset);
    terminalRow = terminalColumn = 0;
    regionSet = 0;
    if (screenRows > grid.rows) {
        output.append("\x1b[1;");
        AppendNumber(grid.rows);
        output.push_back('r');
        regionSet = 1;
    }
}

// In place of what was collected: the terminal's size read again, the
// screen taken again and cleared, and every cell of the grid that it shows.
void AppendWholeGrid(const GridView& grid)
{
    ReportedWindowSize(displayFd, screenRows, screenColumns);
    output.clear();
    output.append(attribute);
    AppendTaking(grid);
    output.append("\x1b[H\x1b[2J");
    terminalRow = terminalColumn = 1;
    for (int r = 1; r <= ShownRows(grid); ++r)
        DrawRowOn(grid, r, r);
}

// The whole grid, when a handler asked for it, in the foreground: a job in
// the background leaves the terminal to the one that has it (SIGCONT tells
// it when it is back).
void RedrawIfWanted(const GridView& grid)
{
    if (!redrawWanted)
        return;
    redrawWanted = 0;
    if (!OutsideForeground(displayFd))
        AppendWholeGrid(grid);
}

// Leaves the terminal's cursor where the grid's stands, if the terminal
// shows that cell. In the state wrap pending the last cell is written
// again, so that the terminal's own wrap is pending too and whatever the
// terminal shows next starts on a new row.
void PlaceTerminalCursor(const GridView& grid)
{
    if (grid.wrapPending) {
        if (terminalRow != grid.rows || terminalColumn != grid.columns + 1)
            PutGlyph(grid, grid.rows, grid.columns);
    } else if ((terminalRow != grid.row || terminalColumn != grid.column)
               && grid.row <= ShownRows(grid) && grid.column <= ShownColumns(grid)) {
        MoveTerminalCursor(grid.row, grid.column);
    }
}

// The end on the terminal, in the foreground: the grid's cursor row brought
// into view, the cursor at the grid's cursor, and a line end where the
// shell's prompt would not start a row of its own.
void AppendEndPlacement(const GridView& grid)
{
    const int rows = ShownRows(grid);
    const int columns = ShownColumns(grid);
    const int row = grid.wrapPending ? grid.rows : grid.row;
    // A terminal shorter than the grid scrolls until the cursor's row is its
    // bottom row: the run's last rows (a report, "Finished!") are in view
    // when the shell takes over.
    for (int r = rows + 1; r <= row; ++r) {
        MoveTerminalCursor(rows, 1);
        output.push_back('\n');
        DrawRowOn(grid, r, rows);
    }
    const int shownRow = std::min(row, rows);
    bool lineEnd = false;
    if (grid.wrapPending && columns == grid.columns) {
        // The terminal's own wrap pending, unless the terminal is wider.
        if (terminalRow != shownRow || terminalColumn != columns + 1)
            PutGlyphOn(grid, grid.rows, columns, shownRow);
        lineEnd = screenColumns > grid.columns;
    } else {
        // An error report ends without a line end: the shell's prompt gets
        // a row of its own, the grid stays as it is.
        const int column = grid.wrapPending ? columns : std::min(grid.column, columns);
        if (terminalRow != shownRow || terminalColumn != column)
            MoveTerminalCursor(shownRow, column);
        lineEnd = grid.wrapPending || grid.column != 1;
    }
    if (lineEnd)
        output.append("\r\n");
}

// The row as the log shows it (platform/row_log.h), built on the stack so
// that the buffer grows by the line's own bytes only.
void AppendLogRow(const GridView& grid, int row)
{
    char line[maxRowLogLine];
    output.append(line, RowLogLine(grid, row, line));
}

} // namespace

namespace {

// Ends the display that was started, then starts the new one on fd with an
// empty buffer that has its room already.
void BeginDisplay(Mode newMode, int fd, const GridView& grid)
{
    StopDisplay(grid);
    mode = newMode;
    displayFd = fd;
    output.clear();
    output.reserve(outputReserve);
}

} // namespace

void StartTerminalDisplay(int fd, const GridView& grid)
{
    BeginDisplay(Mode::terminal, fd, grid);
    terminalRow = terminalColumn = 0;
    resumed = 0;
    // A change from here on is drawn; one before is in the size read here.
    redrawWanted = 0;
    const char* noColor = std::getenv("NO_COLOR");
    attribute = noColor != nullptr && *noColor != '\0' ? attribute07NoColor : attribute07;
    ReportedWindowSize(fd, screenRows, screenColumns);
    regionSet = 0;
    // A job started in the background leaves the terminal as it is.
    if (!OutsideForeground(fd)) {
        output.append(hideCursor);
        cursorHidden = 1;
        AppendTaking(grid);
    }
    signalFd = fd;
    output.append(attribute);
    PlaceTerminalCursor(grid);
    WriteOut(displayFd, output);
    output.clear();
}

void StartRowLog(int fd, const GridView& grid)
{
    BeginDisplay(Mode::rowLog, fd, grid);
}

void StopDisplay(const GridView& grid)
{
    switch (mode) {
    case Mode::none:
        return;
    case Mode::terminal:
        // No handler writes from here on: what they would hand back is here.
        signalFd = -1;
        ForgetCursorIfResumed();
        if (OutsideForeground(displayFd)) {
            // Another job reads the terminal now: only what the run set on
            // it is taken back, the cursor left where that job has it.
            if (regionSet)
                output.append(regionResetInPlace);
            output.append(colourReset);
        } else {
            BeginOutput();
            RedrawIfWanted(grid);
            if (regionSet) {
                output.append("\x1b[r");
                terminalRow = terminalColumn = 0;
            }
            AppendEndPlacement(grid);
            output.append(colourReset);
        }
        if (cursorHidden)
            output.append(showCursor);
        cursorHidden = 0;
        regionSet = 0;
        break;
    case Mode::rowLog:
        if (RowInProgressHasText(grid))
            AppendLogRow(grid, grid.row);
        break;
    }
    WriteOut(displayFd, output);
    output.clear();
    mode = Mode::none;
    displayFd = -1;
}

void ShowCell(const GridView& grid, int row, int column)
{
    if (mode != Mode::terminal)
        return;
    BeginOutput();
    PutGlyph(grid, row, column);
}

void ShowRowLeft(const GridView& grid, int row)
{
    if (mode == Mode::rowLog)
        AppendLogRow(grid, row);
}

void ShowScroll(const GridView& grid)
{
    if (mode != Mode::terminal)
        return;
    // A line feed on the bottom row scrolls the terminal's screen (or the
    // grid's rows of a taller one). On a shorter one the grid's bottom row
    // is out of view: its own bottom row scrolls, and the row of the grid
    // that comes into view is drawn there.
    BeginOutput();
    const int rows = ShownRows(grid);
    MoveTerminalCursor(rows, 1);
    output.push_back('\n');
    if (rows < grid.rows)
        DrawRowOn(grid, rows + 1, rows);
}

void ShowClear(const GridView& grid)
{
    if (mode == Mode::rowLog) {
        // Text once on the screen is never lost from the log.
        if (RowInProgressHasText(grid))
            AppendLogRow(grid, grid.row);
    } else if (mode == Mode::terminal) {
        BeginOutput();
        output.append("\x1b[H\x1b[2J");
        terminalRow = terminalColumn = 1;
    }
}

void ShowOperationEnd(const GridView& grid)
{
    if (mode == Mode::terminal) {
        ForgetCursorIfResumed();
        RedrawIfWanted(grid);
        PlaceTerminalCursor(grid);
    }
    if (mode == Mode::none || output.empty())
        return;
    WriteOut(displayFd, output);
    output.clear();
}

void HandBackTerminalFromSignal()
{
    const int fd = signalFd;
    if (fd < 0)
        return;
    // One write: nothing of the shell's can come between. The signal may
    // have cut one of the run's own writes in the middle of a sequence:
    // CAN ends it, so that what follows is read as a sequence of its own.
    char bytes[32];
    std::size_t length = 0;
    auto add = [&](std::string_view part) {
        part.copy(bytes + length, part.size());
        length += part.size();
    };
    add(cancelSequence);
    if (regionSet)
        add(regionResetInPlace);
    add(colourReset);
    if (cursorHidden)
        add(showCursor);
    regionSet = 0;
    cursorHidden = 0;
    WriteOutFromSignal(fd, std::string_view(bytes, length));
}

void ResumeTerminalFromSignal()
{
    const int fd = signalFd;
    if (fd < 0)
        return;
    resumed = 1;
    redrawWanted = 1;
    if (OutsideForeground(fd))
        return;
    // The scrolling region and the grid come with the next write.
    cursorHidden = 1;
    WriteOutFromSignal(fd, hideCursor);
}

void NoteTerminalResizedFromSignal()
{
    redrawWanted = 1;
}

void WriteWaiting(int fd, std::string_view bytes)
{
    WriteOut(fd, bytes);
}
