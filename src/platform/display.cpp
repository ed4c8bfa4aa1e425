#include "platform/display.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

#include "common/console.h"
#include "platform/cp437.h"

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

// For the signal handlers: the fd and whether the cursor is hidden now.
volatile std::sig_atomic_t signalFd = -1;
constexpr char showCursor[] = "\x1b[0m\x1b[?25h";

constexpr std::string_view attribute07 = "\x1b[0;37;40m";

void WriteOut(int fd, std::string_view bytes)
{
    // Display errors never stop the job (SIGPIPE is ignored): they are dropped.
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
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

void BeginOutput()
{
    if (output.empty())
        output.append(attribute07);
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

void PutGlyph(int row, int column)
{
    if (terminalRow != row || terminalColumn != column)
        MoveTerminalCursor(row, column);
    output.append(Cp437Glyph(CharacterAt(row, column)));
    // Past the last column (W + 1) the terminal's own wrap is pending: only
    // an absolute move leads to another cell from there.
    terminalColumn = column + 1;
}

// Leaves the terminal's cursor where the grid's stands. In the state wrap
// pending the last cell is written again, so that the terminal's own wrap is
// pending too and whatever the terminal shows next starts on a new row.
void PlaceTerminalCursor()
{
    if (console.wrapPending) {
        if (terminalRow != console.rows || terminalColumn != console.columns + 1)
            PutGlyph(console.rows, console.columns);
    } else if (terminalRow != console.row || terminalColumn != console.column) {
        MoveTerminalCursor(console.row, console.column);
    }
}

// The row as the log shows it: glyphs, trailing blanks removed.
void AppendLogRow(int row)
{
    std::size_t start = output.size();
    std::size_t end = start;
    for (int c = 1; c <= console.columns; ++c) {
        output.append(Cp437Glyph(CharacterAt(row, c)));
        if (output.back() != ' ')
            end = output.size();
    }
    output.resize(end);
    output.push_back('\n');
}

bool RowInProgressHasText()
{
    if (console.wrapPending)
        return false; // its row went to the log when the wrap became pending
    for (int c = 1; c <= console.columns; ++c) {
        if (Cp437Glyph(CharacterAt(console.row, c)) != " ")
            return true;
    }
    return false;
}

} // namespace

int OpenTerminal()
{
    return open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
}

void TerminalSize(int fd, int& rows, int& columns)
{
    winsize size {};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0)
        size = {};
    rows = size.ws_row != 0 ? size.ws_row : 25;
    columns = size.ws_col != 0 ? size.ws_col : 80;
}

void StartTerminalDisplay(int fd)
{
    StopDisplay();
    mode = Mode::terminal;
    displayFd = fd;
    output.clear();
    output.reserve(outputReserve);
    terminalRow = terminalColumn = 0;
    signalFd = fd;
    output.append("\x1b[?25l");
    output.append(attribute07);
    MoveTerminalCursor(console.row, console.column);
    WriteOut(displayFd, output);
    output.clear();
}

void StartRowLog(int fd)
{
    StopDisplay();
    mode = Mode::rowLog;
    displayFd = fd;
    output.clear();
    output.reserve(outputReserve);
}

void StopDisplay()
{
    switch (mode) {
    case Mode::none:
        return;
    case Mode::terminal:
        BeginOutput();
        PlaceTerminalCursor();
        output.append(showCursor);
        signalFd = -1;
        break;
    case Mode::rowLog:
        if (RowInProgressHasText())
            AppendLogRow(console.row);
        break;
    }
    WriteOut(displayFd, output);
    output.clear();
    mode = Mode::none;
    displayFd = -1;
}

void ShowCell(int row, int column)
{
    if (mode != Mode::terminal)
        return;
    BeginOutput();
    PutGlyph(row, column);
}

void ShowRowLeft(int row)
{
    if (mode == Mode::rowLog)
        AppendLogRow(row);
}

void ShowScroll()
{
    if (mode != Mode::terminal)
        return;
    // A line feed on the bottom row scrolls the terminal's screen.
    BeginOutput();
    MoveTerminalCursor(console.rows, 1);
    output.push_back('\n');
}

void ShowClear()
{
    if (mode == Mode::rowLog) {
        // Text once on the screen is never lost from the log.
        if (RowInProgressHasText())
            AppendLogRow(console.row);
    } else if (mode == Mode::terminal) {
        BeginOutput();
        output.append("\x1b[H\x1b[2J");
        terminalRow = terminalColumn = 1;
    }
}

void ShowOperationEnd()
{
    if (mode == Mode::terminal)
        PlaceTerminalCursor();
    if (mode == Mode::none || output.empty())
        return;
    WriteOut(displayFd, output);
    output.clear();
}

void ShowCursorFromSignal()
{
    int fd = signalFd;
    if (fd >= 0) {
        ssize_t ignored = write(fd, showCursor, sizeof showCursor - 1);
        (void)ignored;
    }
}
