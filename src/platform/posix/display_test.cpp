#include "platform/display.h"
#include "platform/terminal_session.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "common/console.h"
#include "platform/cp437.h"
#include "platform/posix/host_calls.h"

#include "pty.h"

namespace {

// A packet socket keeps the bounds of every write(2), so a test can count
// the writes of an operation.
struct WritePipe {
    int fds[2] = {-1, -1};
    WritePipe()
    {
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
            ADD_FAILURE() << "socketpair failed";
    }
    ~WritePipe()
    {
        close(fds[0]);
        close(fds[1]);
    }
    WritePipe(const WritePipe&) = delete;
    WritePipe& operator=(const WritePipe&) = delete;
    int writeEnd() const { return fds[1]; }

    // The writes made since the last call.
    std::vector<std::string> Writes() const
    {
        std::vector<std::string> writes;
        std::vector<char> buffer(1 << 20);
        for (;;) {
            ssize_t n = recv(fds[0], buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n < 0)
                break;
            writes.emplace_back(buffer.data(), static_cast<std::size_t>(n));
        }
        return writes;
    }
};

// What a terminal in the style of xterm shows of the bytes it receives:
// the escape sequences that the display may use, line feed, UTF-8 glyphs
// (kept as the code page 437 byte they stand for), the terminal's own
// pending wrap at the right edge and a scrolling region. Any other control
// byte is an error, and so is a cursor move off the screen (a terminal
// would put it on its last row or column).
struct Screen {
    int rows;
    int columns;
    std::vector<uint8_t> cells;
    int row = 1;
    int column = 1;
    bool wrap = false; // the terminal's own pending wrap
    bool cursorVisible = true;
    int top = 1; // the scrolling region
    int bottom;
    bool originMode = false;
    std::string attribute;
    std::vector<std::string> errors;
    std::string partial; // an incomplete sequence carried to the next write

    Screen(int r, int c)
        : rows(r)
        , columns(c)
        , cells(static_cast<std::size_t>(r * c), 0x20)
        , bottom(r)
    {
    }

    uint8_t& At(int r, int c) { return cells[static_cast<std::size_t>((r - 1) * columns + c - 1)]; }

    // The rows of the scrolling region move up one.
    void Scroll()
    {
        const auto first = cells.begin() + static_cast<std::ptrdiff_t>(top - 1) * columns;
        const auto end = cells.begin() + static_cast<std::ptrdiff_t>(bottom) * columns;
        std::move(first + columns, end, first);
        std::fill(end - columns, end, 0x20);
    }

    // Below the region's bottom row a line feed goes down to the screen's
    // bottom row and no further.
    void LineFeed()
    {
        if (row == bottom)
            Scroll();
        else if (row < rows)
            ++row;
    }

    void Put(uint8_t byte)
    {
        if (wrap) {
            column = 1;
            LineFeed();
            wrap = false;
        }
        At(row, column) = byte;
        if (column == columns)
            wrap = true;
        else
            ++column;
    }

    static std::map<char32_t, uint8_t> Reverse()
    {
        std::map<char32_t, uint8_t> reverse;
        for (int b = 255; b >= 1; --b) // 0x00 shows as the blank of 0x20
            reverse[Cp437CodePoint(static_cast<uint8_t>(b))] = static_cast<uint8_t>(b);
        return reverse;
    }

    // NOLINTNEXTLINE(readability-function-cognitive-complexity): one flat branch per sequence
    void Feed(std::string_view input)
    {
        static const std::map<char32_t, uint8_t> reverse = Reverse();
        std::string bytes = partial + std::string(input);
        partial.clear();
        std::size_t i = 0;
        while (i < bytes.size()) {
            auto b = static_cast<unsigned char>(bytes[i]);
            if (b == 0x1B) {
                std::size_t j = i + 1;
                if (j >= bytes.size()) {
                    partial = bytes.substr(i);
                    return;
                }
                if (bytes[j] != '[') {
                    errors.push_back("ESC without [");
                    return;
                }
                ++j;
                std::size_t start = j;
                while (j < bytes.size()
                       && (std::isdigit(static_cast<unsigned char>(bytes[j])) || bytes[j] == ';'
                           || bytes[j] == '?'))
                    ++j;
                if (j >= bytes.size()) {
                    partial = bytes.substr(i);
                    return;
                }
                Csi(bytes.substr(start, j - start), bytes[j]);
                i = j + 1;
            } else if (b == '\n') {
                wrap = false;
                LineFeed();
                ++i;
            } else if (b == '\r') {
                wrap = false;
                column = 1;
                ++i;
            } else if (b < 0x20 || b == 0x7F) {
                errors.push_back("control byte " + std::to_string(b));
                ++i;
            } else {
                std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : 3;
                if (i + length > bytes.size()) {
                    partial = bytes.substr(i);
                    return;
                }
                char32_t c = b < 0x80 ? b : b < 0xE0 ? (b & 0x1Fu) : (b & 0x0Fu);
                for (std::size_t k = 1; k < length; ++k)
                    c = (c << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3Fu);
                if (c >= 0x80 && c < 0xA0)
                    errors.push_back("C1 control");
                auto found = reverse.find(c);
                if (found == reverse.end())
                    errors.push_back("not a code page 437 glyph");
                else
                    Put(found->second);
                i += length;
            }
        }
    }

    // ESC [ top ; bottom r, or ESC [ r for the whole screen.
    void SetRegion(const std::string& parameters)
    {
        int t = 1;
        int b = rows;
        if (!parameters.empty() && std::sscanf(parameters.c_str(), "%d;%d", &t, &b) != 2)
            errors.push_back("bad scrolling region");
        if (t < 1 || b > rows || t >= b)
            errors.push_back("scrolling region off the screen");
        top = t;
        bottom = b;
        row = column = 1;
        wrap = false;
    }

    void Csi(const std::string& parameters, char final)
    {
        if (final == 'H') {
            int r = 1;
            int c = 1;
            if (!parameters.empty() && std::sscanf(parameters.c_str(), "%d;%d", &r, &c) < 1)
                errors.push_back("bad cursor move");
            if (originMode)
                r += top - 1; // and the region's bottom row is as far as it goes
            if (r < 1 || r > (originMode ? bottom : rows) || c < 1 || c > columns)
                errors.push_back("cursor move off the screen");
            row = r;
            column = c;
            wrap = false;
        } else if (final == 'J' && parameters == "2") {
            std::fill(cells.begin(), cells.end(), 0x20);
        } else if (final == 'm') {
            attribute = parameters;
        } else if (parameters == "?25" && (final == 'l' || final == 'h')) {
            cursorVisible = final == 'h';
        } else if (parameters == "?6" && (final == 'l' || final == 'h')) {
            originMode = final == 'h';
            row = column = 1;
            wrap = false;
        } else if (final == 'r') {
            SetRegion(parameters);
        } else {
            errors.push_back("unexpected sequence " + parameters + final);
        }
    }
};

class TerminalDisplay : public ::testing::TestWithParam<int> {
protected:
    WritePipe pipe;
    Screen screen {10, GetParam()};

    void SetUp() override
    {
        // The grid's own colours are what is checked: NO_COLOR exported
        // where the suite runs must not take them away.
        unsetenv("NO_COLOR");
        OpenConsoleWithoutDisplay(10, GetParam());
        breakFlag = 0;
        StartTerminalDisplay(pipe.writeEnd(), ConsoleView());
        for (const auto& w : pipe.Writes())
            screen.Feed(w);
    }
    void TearDown() override { StopDisplay(ConsoleView()); }

    // The operation goes out in at most one write, and the screen then shows
    // the grid with the cursor at the grid cursor.
    void Check(const char* what, const std::function<void()>& operation, bool writes = true)
    {
        SCOPED_TRACE(what);
        operation();
        auto w = pipe.Writes();
        EXPECT_EQ(w.size(), writes ? 1u : 0u);
        for (const auto& bytes : w)
            screen.Feed(bytes);
        ExpectScreenShowsGrid();
    }

    void ExpectScreenShowsGrid()
    {
        EXPECT_EQ(screen.errors, std::vector<std::string> {});
        EXPECT_EQ(screen.attribute, "0;37;40");
        for (int r = 1; r <= console.rows; ++r) {
            for (int c = 1; c <= console.columns; ++c) {
                uint8_t expected = CharacterAt(r, c) == 0x00 ? 0x20 : CharacterAt(r, c);
                ASSERT_EQ(screen.At(r, c), expected) << "row " << r << " column " << c;
            }
        }
        if (console.wrapPending) {
            EXPECT_EQ(screen.row, console.rows);
            EXPECT_EQ(screen.column, console.columns);
            EXPECT_TRUE(screen.wrap);
        } else {
            EXPECT_EQ(screen.row, console.row);
            EXPECT_EQ(screen.column, console.column);
            EXPECT_FALSE(screen.wrap);
        }
    }
};

TEST_P(TerminalDisplay, StartHidesTheCursorAndSetsAttribute07)
{
    EXPECT_FALSE(screen.cursorVisible);
    EXPECT_EQ(screen.attribute, "0;37;40");
    EXPECT_EQ(screen.errors, std::vector<std::string> {});
}

TEST_P(TerminalDisplay, EveryOperationIsOneWriteAndTheScreenShowsTheGrid)
{
    const int w = GetParam();
    Check("clear", [] { ClearScreen(); });
    Check("progress row", [] { PrintText("Processing Offline CD #"); });
    Check("number", [] { PrintNumber(7); });
    Check("line end", [] { PrintNewline(); });
    Check("to column W-2", [w] { PrintText(std::string(static_cast<std::size_t>(w - 3), 'a')); });
    Check("an item that does not fit", [] { PrintText("0123456789"); });
    Check("item longer than a row",
          [w] { PrintText(std::string(static_cast<std::size_t>(2 * w + 3), 'L')); });
    for (int i = 0; i < 12; ++i)
        Check("line ends down to the bottom and scrolling", [] { PrintNewline(); });
    Check("a text on the bottom row", [] { PrintText("bottom"); });
    Check("an item longer than a row on the bottom row",
          [w] { PrintText(std::string(static_cast<std::size_t>(w + 5), 'B')); });
    Check("line end", [] { PrintNewline(); });
    Check("W characters on the bottom row: wrap pending",
          [w] { PrintText(std::string(static_cast<std::size_t>(w), 'W')); });
    Check(
        "an empty text writes nothing", [] { PrintText(""); }, false);
    Check("the next item scrolls first", [] { PrintText("after the wrap"); });
    Check("wrap pending again",
          [w] { PrintText(std::string(static_cast<std::size_t>(w - 14), 'W')); });
    Check("a line end after a wrap pending", [] { PrintNewline(); });
    Check("raw characters", [] { WriteCharacters("Error 53"); });
    Check("clear", [] { ClearScreen(); });
    Check("after clearing", [] { PrintText("top"); });
}

TEST_P(TerminalDisplay, EveryByteShowsAsItsGlyph)
{
    Check("clear", [] { ClearScreen(); });
    for (int b = 0; b < 256; b += 16) {
        std::string bytes;
        for (int k = 0; k < 16; ++k)
            bytes.push_back(static_cast<char>(b + k));
        Check("sixteen bytes", [&] { PrintText(bytes); });
    }
}

TEST_P(TerminalDisplay, StopShowsTheCursorAtTheGridCursorWithColoursReset)
{
    Check("clear", [] { ClearScreen(); });
    Check("text", [] { PrintText("abc"); });
    Check("line end", [] { PrintNewline(); });
    StopDisplay(ConsoleView());
    std::string bytes;
    for (const auto& w : pipe.Writes())
        bytes += w;
    screen.Feed(bytes);
    EXPECT_TRUE(screen.cursorVisible);
    EXPECT_EQ(screen.attribute, "0");
    EXPECT_EQ(screen.row, 2);
    EXPECT_EQ(screen.column, 1);
    EXPECT_FALSE(screen.wrap);
    // In column 1 already: no line end, no empty row.
    EXPECT_EQ(bytes.find('\n'), std::string::npos);
    EXPECT_EQ(screen.errors, std::vector<std::string> {});
}

TEST_P(TerminalDisplay, StopOutsideColumn1EndsTheLineOnTheTerminalOnly)
{
    Check("clear", [] { ClearScreen(); });
    Check("text", [] { PrintText("abc"); });
    Check("line end", [] { PrintNewline(); });
    Check("a report without a line end", [] { WriteCharacters("Error 53"); });
    StopDisplay(ConsoleView());
    for (const auto& w : pipe.Writes())
        screen.Feed(w);
    // The shell's prompt gets row 3 to itself; the grid is as it was.
    EXPECT_TRUE(screen.cursorVisible);
    EXPECT_EQ(screen.row, 3);
    EXPECT_EQ(screen.column, 1);
    EXPECT_EQ(console.row, 2);
    EXPECT_EQ(console.column, 9);
    EXPECT_EQ(screen.At(1, 1), 'a');
    EXPECT_EQ(screen.At(2, 1), 'E');
    EXPECT_EQ(screen.errors, std::vector<std::string> {});
}

TEST_P(TerminalDisplay, StopWithAWrapPendingLeavesTheTerminalsWrapPending)
{
    const int w = GetParam();
    Check("clear", [] { ClearScreen(); });
    for (int i = 1; i < console.rows; ++i)
        Check("to the bottom", [] { PrintNewline(); });
    Check("W characters", [w] { PrintText(std::string(static_cast<std::size_t>(w), 'W')); });
    StopDisplay(ConsoleView());
    for (const auto& bytes : pipe.Writes())
        screen.Feed(bytes);
    EXPECT_TRUE(screen.cursorVisible);
    EXPECT_EQ(screen.row, console.rows);
    EXPECT_EQ(screen.column, w);
    EXPECT_TRUE(screen.wrap);
    // What the terminal shows next starts on a new row: the full row stays.
    screen.Feed("$");
    EXPECT_EQ(screen.At(console.rows - 1, w), 'W');
    EXPECT_EQ(screen.At(console.rows, 1), '$');
}

TEST_P(TerminalDisplay, StopTwiceWritesOnce)
{
    StopDisplay(ConsoleView());
    EXPECT_EQ(pipe.Writes().size(), 1u);
    StopDisplay(ConsoleView());
    EXPECT_EQ(pipe.Writes().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Widths, TerminalDisplay, ::testing::Values(80, 40), [](const auto& param) {
    return std::string("W").append(std::to_string(param.param));
});

class RowLog : public ::testing::Test {
protected:
    WritePipe pipe;

    void SetUp() override
    {
        OpenConsoleWithoutDisplay(25, 80);
        breakFlag = 0;
        StartRowLog(pipe.writeEnd(), ConsoleView());
    }
    void TearDown() override { StopDisplay(ConsoleView()); }

    // What the operation wrote: one write, or none when expected is empty.
    void Expect(const char* what, const std::function<void()>& operation,
                const std::string& expected)
    {
        SCOPED_TRACE(what);
        operation();
        auto w = pipe.Writes();
        if (expected.empty()) {
            EXPECT_EQ(w, std::vector<std::string> {});
        } else {
            ASSERT_EQ(w.size(), 1u);
            EXPECT_EQ(w[0], expected);
        }
    }
};

TEST_F(RowLog, RowsGoOutWhenTheyCanNoLongerChange)
{
    const std::string full(80, 'A');
    Expect(
        "clearing writes nothing", [] { ClearScreen(); }, "");
    Expect(
        "a row in progress waits", [] { PrintText("Processing Offline CD #"); }, "");
    Expect(
        "", [] { PrintNumber(1); }, "");
    Expect(
        "the line end sends it, trailing blank removed", [] { PrintNewline(); },
        "Processing Offline CD # 1\n");
    Expect(
        "an empty row", [] { PrintNewline(); }, "\n");
    Expect(
        "a full row goes out by its wrap", [&] { PrintText(full); }, full + "\n");
    Expect(
        "the line end after it: one empty row", [] { PrintNewline(); }, "\n");
    Expect(
        "an item that does not fit sends the row it leaves",
        [] {
            PrintText(std::string(75, 'a'));
            PrintText("0123456789");
        },
        std::string(75, 'a') + "\n");
    Expect(
        "an item longer than a row", [] { PrintText(std::string(100, 'L')); },
        "0123456789" + std::string(70, 'L') + "\n");
    Expect(
        "clearing sends the row in progress first", [] { ClearScreen(); },
        std::string(30, 'L') + "\n");
    Expect(
        "clearing an empty row in progress writes nothing", [] { ClearScreen(); }, "");
    Expect(
        "glyphs in UTF-8, trailing blanks and NULs removed",
        [] {
            PrintText(std::string("\x01\x0d\x1b\xb0\xff|  ") + '\0' + '\0');
            PrintNewline();
        },
        "☺♪←░\xC2\xA0|\n");
    Expect(
        "an empty text writes nothing", [] { PrintText(""); }, "");
}

TEST_F(RowLog, ScrollingLosesNothing)
{
    std::string expected;
    ClearScreen();
    for (int i = 1; i <= 40; ++i) {
        PrintText("row");
        PrintNumber(static_cast<int16_t>(i));
        PrintNewline();
        expected += "row " + std::to_string(i) + "\n";
    }
    std::string all;
    for (const auto& w : pipe.Writes())
        all += w;
    EXPECT_EQ(all, expected);
}

TEST_F(RowLog, AWrapPendingOnTheBottomRowSendsTheRowOnce)
{
    const std::string full(80, 'W');
    ClearScreen();
    for (int i = 1; i < 25; ++i)
        PrintNewline();
    pipe.Writes();
    Expect(
        "the wrap", [&] { PrintText(full); }, full + "\n");
    Expect(
        "the scroll it waited for writes nothing more", [] { PrintText("next"); }, "");
    Expect(
        "", [] { PrintNewline(); }, "next\n");
    Expect(
        "wrap again", [&] { PrintText(full); }, full + "\n");
    Expect(
        "a line end after it: one empty row", [] { PrintNewline(); }, "\n");
    Expect(
        "wrap again", [&] { PrintText(full); }, full + "\n");
    Expect(
        "clearing does not send it again", [] { ClearScreen(); }, "");
}

TEST_F(RowLog, StopSendsTheRowInProgress)
{
    ClearScreen();
    PrintText("Finished!");
    pipe.Writes();
    Expect(
        "stop", [] { StopDisplay(ConsoleView()); }, "Finished!\n");
    Expect(
        "stop again", [] { StopDisplay(ConsoleView()); }, "");
}

TEST_F(RowLog, StopWithNothingOnTheRowInProgressWritesNothing)
{
    ClearScreen();
    PrintText("done");
    PrintNewline();
    pipe.Writes();
    Expect(
        "stop", [] { StopDisplay(ConsoleView()); }, "");
}

TEST_F(RowLog, AFatalErrorReportEndsUpInTheLog)
{
    ClearScreen();
    PrintText("Processing Offline CD #");
    PrintNumber(4);
    PrintNewline();
    WriteCharacters("Error");
    WriteCharacters(" 76");
    StopDisplay(ConsoleView());
    std::string all;
    for (const auto& w : pipe.Writes())
        all += w;
    EXPECT_EQ(all, "Processing Offline CD # 4\nError 76\n");
}

TEST(TakingTheScreen, AScrollingRegionAndOriginModeLeftSetAreReset)
{
    // An earlier program left rows 1 to 5 as the scrolling region, cursor
    // moves counted from its top: a line feed on row 10 would not scroll,
    // and row 7 would be out of reach.
    WritePipe pipe;
    Screen screen(10, 40);
    screen.Feed("\x1b[1;5r\x1b[?6h");
    OpenConsoleWithoutDisplay(10, 40);
    StartTerminalDisplay(pipe.writeEnd(), ConsoleView());
    ClearScreen();
    for (int i = 1; i <= 14; ++i) {
        PrintText("row");
        PrintNumber(static_cast<int16_t>(i));
        PrintNewline();
    }
    PrintText("Finished!");
    for (const auto& w : pipe.Writes())
        screen.Feed(w);
    EXPECT_EQ(screen.errors, std::vector<std::string> {});
    EXPECT_FALSE(screen.originMode);
    for (int r = 1; r <= 10; ++r) {
        for (int c = 1; c <= 40; ++c)
            ASSERT_EQ(screen.At(r, c), CharacterAt(r, c)) << "row " << r << " column " << c;
    }
    EXPECT_EQ(screen.row, console.row);
    EXPECT_EQ(screen.column, console.column);
    StopDisplay(ConsoleView());
}

// The terminal's size as the fake ioctl gives it.
winsize fakeSize {};
int FakeWindowSize(int, winsize* size)
{
    *size = fakeSize;
    return 0;
}

struct ResizeCase {
    const char* name;
    unsigned short rows;
    unsigned short columns;
    bool beforeTheEnd = false; // noted after the last operation: the end draws it
};
void PrintTo(const ResizeCase& c, std::ostream* out)
{
    *out << c.name;
}

class ResizedTerminal : public ::testing::TestWithParam<ResizeCase> { };

// A grid of 10 by 40 on a terminal of that size, which then takes the size
// of the case: after the SIGWINCH note the next write draws the whole grid
// in the terminal's top-left corner, whatever the terminal kept or made of
// the old screen, and nothing lands past the terminal's edges; the grid
// keeps its size. At the end the terminal shows the grid cursor's row, and
// the shell's prompt gets a row of its own below the report.
TEST_P(ResizedTerminal, TheNextWriteDrawsTheWholeGridAndNothingPastTheEdges)
{
    const ResizeCase size = GetParam();
    constexpr int gridRows = 10;
    constexpr int gridColumns = 40;
    HostCallsKept kept;
    host.windowSize.call = FakeWindowSize;
    fakeSize = {gridRows, gridColumns, 0, 0};
    WritePipe pipe;
    OpenConsoleWithoutDisplay(gridRows, gridColumns);
    StartTerminalDisplay(pipe.writeEnd(), ConsoleView());
    ClearScreen();
    for (int i = 1; i <= 12; ++i) {
        PrintText("row");
        PrintNumber(static_cast<int16_t>(i));
        PrintNewline();
    }
    pipe.Writes();

    // The resized terminal: its old screen garbled, a region of its own.
    Screen screen(size.rows, size.columns);
    std::fill(screen.cells.begin(), screen.cells.end(), '#');
    screen.Feed("\x1b[2;4r\x1b[3;3H");
    auto operations = [] {
        PrintText(std::string(45, 'L'));
        for (int i = 13; i <= 20; ++i) {
            PrintText("Processing Offline CD #");
            PrintNumber(static_cast<int16_t>(i));
            PrintNewline();
        }
        WriteCharacters("Error 75 at pgm-ctr: 272200");
    };
    auto gridCell = [&](int r, int c) -> uint8_t {
        return r <= gridRows && c <= gridColumns ? CharacterAt(r, c) : 0x20;
    };
    if (size.beforeTheEnd) {
        operations();
        pipe.Writes();
    }
    fakeSize = {size.rows, size.columns, 0, 0};
    NoteTerminalResizedFromSignal();
    if (!size.beforeTheEnd) {
        operations();
        EXPECT_EQ(console.rows, gridRows);
        EXPECT_EQ(console.columns, gridColumns);
        for (const auto& w : pipe.Writes())
            screen.Feed(w);
        EXPECT_EQ(screen.errors, std::vector<std::string> {});
        for (int r = 1; r <= size.rows; ++r) {
            for (int c = 1; c <= size.columns; ++c)
                ASSERT_EQ(screen.At(r, c), gridCell(r, c)) << "row " << r << " column " << c;
        }
    }

    StopDisplay(ConsoleView());
    for (const auto& w : pipe.Writes())
        screen.Feed(w);
    EXPECT_EQ(screen.errors, std::vector<std::string> {});
    EXPECT_TRUE(screen.cursorVisible);
    // The grid's row g on the terminal's row g - offset: a shorter terminal
    // scrolled up to the report's row, and then once more by the line end
    // when that row is its bottom one.
    const int shownRows = std::min<int>(gridRows, size.rows);
    int offset = std::max(0, console.row - shownRows);
    int cursorRow = console.row - offset + 1;
    if (cursorRow > size.rows) {
        ++offset;
        --cursorRow;
    }
    for (int r = 1; r <= size.rows; ++r) {
        for (int c = 1; c <= size.columns; ++c)
            ASSERT_EQ(screen.At(r, c), gridCell(r + offset, c)) << "row " << r << " column " << c;
    }
    EXPECT_EQ(screen.row, cursorRow);
    EXPECT_EQ(screen.column, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ResizedTerminal,
    ::testing::Values(ResizeCase {"Taller", 16, 40}, ResizeCase {"Shorter", 6, 40},
                      ResizeCase {"Wider", 10, 60}, ResizeCase {"Narrower", 10, 30},
                      ResizeCase {"Smaller", 6, 30}, ResizeCase {"Same", 10, 40},
                      ResizeCase {"TallerBeforeTheEnd", 16, 40, true},
                      ResizeCase {"ShorterBeforeTheEnd", 6, 40, true}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ResizedTerminal, OnlyTheNoteMakesTheDisplayReadTheSizeAgain)
{
    HostCallsKept kept;
    host.windowSize.call = FakeWindowSize;
    fakeSize = {10, 40, 0, 0};
    WritePipe pipe;
    OpenConsoleWithoutDisplay(10, 40);
    StartTerminalDisplay(pipe.writeEnd(), ConsoleView());
    ResetHostCallCounts();
    for (int i = 1; i <= 30; ++i) {
        PrintText("row");
        PrintNewline();
    }
    // An ordinary run costs no look at the terminal and no drawing again.
    EXPECT_EQ(host.windowSize.count.load(), 0u);
    for (const auto& w : pipe.Writes())
        EXPECT_EQ(w.find("\x1b[2J"), std::string::npos);
    NoteTerminalResizedFromSignal();
    PrintText("row");
    EXPECT_EQ(host.windowSize.count.load(), 1u);
    StopDisplay(ConsoleView());
}

// Fakes of write(2) and poll(2) for the waits of the display: each answer
// given so many times (EINTR, or EAGAIN from write), then the real call.
int writeInterrupts = 0;
int writeRefusals = 0;
int pollInterrupts = 0;
ssize_t AnsweringWrite(int fd, const void* bytes, size_t count)
{
    if (writeInterrupts > 0) {
        --writeInterrupts;
        errno = EINTR;
        return -1;
    }
    if (writeRefusals > 0) {
        --writeRefusals;
        errno = EAGAIN;
        return -1;
    }
    return ::write(fd, bytes, count);
}
int AnsweringPoll(pollfd* fds, nfds_t count, int timeout)
{
    if (pollInterrupts > 0) {
        --pollInterrupts;
        errno = EINTR;
        return -1;
    }
    return ::poll(fds, count, timeout);
}

TEST_F(RowLog, AnInterruptedWriteOrWaitLosesNoRow)
{
    struct Case {
        const char* name;
        int writeInterrupts, writeRefusals, pollInterrupts;
    };
    for (const Case& c :
         {Case {"write interrupted once", 1, 0, 0}, Case {"write interrupted twice", 2, 0, 0},
          Case {"the wait interrupted once", 0, 1, 1}, Case {"the wait interrupted twice", 0, 1, 2},
          Case {"the wait interrupted three times", 0, 1, 3},
          Case {"the wait interrupted, and the write after it", 1, 1, 2}}) {
        SCOPED_TRACE(c.name);
        HostCallsKept kept;
        host.write.call = AnsweringWrite;
        host.poll.call = AnsweringPoll;
        ClearScreen();
        PrintText("Processing Offline CD #");
        PrintNumber(1);
        writeInterrupts = c.writeInterrupts;
        writeRefusals = c.writeRefusals;
        pollInterrupts = c.pollInterrupts;
        PrintNewline();
        PrintText("Finished!");
        PrintNewline();
        EXPECT_EQ(writeInterrupts + writeRefusals + pollInterrupts, 0);
        std::string all;
        for (const auto& w : pipe.Writes())
            all += w;
        EXPECT_EQ(all, "Processing Offline CD # 1\nFinished!\n");
    }
}

// A clock of the test's own, which only the fake poll moves on: a handler
// that waits on a terminal taking nothing is measured exactly. It starts
// just before a whole second, so that the wait's arithmetic crosses one.
timespec fakeNow {};
std::vector<int> pollTimeouts;
int64_t FakeMs()
{
    return static_cast<int64_t>(fakeNow.tv_sec) * 1000 + fakeNow.tv_nsec / 1'000'000;
}
void Advance(int64_t microseconds)
{
    int64_t ns = fakeNow.tv_nsec + microseconds * 1000;
    fakeNow.tv_sec += static_cast<time_t>(ns / 1'000'000'000);
    fakeNow.tv_nsec = static_cast<long>(ns % 1'000'000'000);
}
int FakeClock(clockid_t, timespec* now)
{
    *now = fakeNow;
    return 0;
}
ssize_t FullTerminal(int, const void*, size_t)
{
    errno = EAGAIN;
    return -1;
}
// Woken early, as a pty that frees a little room and takes it back would
// wake it: 7.3 ms pass, then the terminal seems writable (until the
// timeout has passed, or, for a wait that never ends, after many tries).
int EarlyWakingPoll(pollfd* fds, nfds_t, int timeout)
{
    pollTimeouts.push_back(timeout);
    if ((timeout >= 0 && timeout <= 7) || pollTimeouts.size() > 1000) {
        Advance(int64_t {timeout} * 1000);
        fds[0].revents = 0;
        return 0;
    }
    Advance(7300);
    fds[0].revents = POLLOUT;
    return 1;
}
// Interrupted after 40 ms each time, until the timeout has passed (or, for
// a wait that never ends, after many tries).
int InterruptedPoll(pollfd* fds, nfds_t, int timeout)
{
    pollTimeouts.push_back(timeout);
    if ((timeout >= 0 && timeout <= 40) || pollTimeouts.size() > 100) {
        Advance(int64_t {timeout} * 1000);
        fds[0].revents = 0;
        return 0;
    }
    Advance(40'000);
    errno = EINTR;
    return -1;
}

struct HandlerCase {
    const char* name;
    void (*handler)();
    int (*poll)(pollfd*, nfds_t, int);
};
void PrintTo(const HandlerCase& c, std::ostream* out)
{
    *out << c.name;
}

class HandlerWait : public ::testing::TestWithParam<HandlerCase> { };

// A handler's bytes on a terminal that takes nothing: it gives up after a
// moment (150 ms), never 10 times as long nor a tenth of it, however the
// wait is woken or interrupted; an interrupted wait goes on for what is left.
// The handler run on a terminal that takes nothing, on the test's clock,
// its waits answered by poll: how long it waited in all (milliseconds),
// and the timeout each wait was given (pollTimeouts).
int64_t WaitOfAHandler(void (*handler)(), int (*poll)(pollfd*, nfds_t, int))
{
    WritePipe pipe;
    OpenConsoleWithoutDisplay(10, 40);
    StartTerminalDisplay(pipe.writeEnd(), ConsoleView());
    int64_t waited = 0;
    {
        HostCallsKept kept;
        fakeNow = {1000, 999'999'000};
        pollTimeouts.clear();
        host.clockGettime.call = FakeClock;
        host.write.call = FullTerminal;
        host.poll.call = poll;
        const int64_t start = FakeMs();
        handler();
        waited = FakeMs() - start;
    }
    StopDisplay(ConsoleView());
    return waited;
}

TEST_P(HandlerWait, OnATerminalThatTakesNothingItGivesUpAfterAMoment)
{
    const HandlerCase c = GetParam();
    const int64_t waited = WaitOfAHandler(c.handler, c.poll);
    EXPECT_GE(waited, 100);
    EXPECT_LE(waited, 200);
    ASSERT_GE(pollTimeouts.size(), 2u);
    // Each wait given what is left of the first one, in milliseconds.
    EXPECT_GE(pollTimeouts.front(), 100);
    EXPECT_LE(pollTimeouts.front(), 200);
    for (std::size_t i = 1; i < pollTimeouts.size(); ++i) {
        const int passed = c.poll == InterruptedPoll ? 40 : 7;
        EXPECT_NEAR(pollTimeouts[i], pollTimeouts[i - 1] - passed, 1) << "wait " << i;
    }
    EXPECT_EQ(static_cast<int64_t>(pollTimeouts.front()), waited);
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, HandlerWait,
    ::testing::Values(
        HandlerCase {"HandBackWokenEarly", HandBackTerminalFromSignal, EarlyWakingPoll},
        HandlerCase {"HandBackInterrupted", HandBackTerminalFromSignal, InterruptedPoll},
        HandlerCase {"ResumeWokenEarly", ResumeTerminalFromSignal, EarlyWakingPoll},
        HandlerCase {"ResumeInterrupted", ResumeTerminalFromSignal, InterruptedPoll}),
    [](const auto& param) { return std::string(param.param.name); });

// Woken late, as a busy host may wake a wait: 60 ms pass whatever the
// timeout, then the terminal seems writable (and still takes nothing).
int LateWakingPoll(pollfd* fds, nfds_t, int timeout)
{
    pollTimeouts.push_back(timeout);
    Advance(60'000);
    if (pollTimeouts.size() > 100) {
        fds[0].revents = 0;
        return 0;
    }
    fds[0].revents = POLLOUT;
    return 1;
}

// A handler's wait woken only after its limit has passed asks for no
// further wait: the 150 ms are spent, and it gives up. Never a poll without
// a limit, which a terminal that nobody reads would hold for ever.
TEST(HandlerWaitPastItsLimit, AWaitWokenAfterItsLimitPollsNoMore)
{
    for (void (*handler)() : {HandBackTerminalFromSignal, ResumeTerminalFromSignal}) {
        // 150, 90 and 30 ms left at each wait; 180 ms have passed after the
        // third.
        EXPECT_EQ(WaitOfAHandler(handler, LateWakingPoll), 180);
        EXPECT_EQ(pollTimeouts, (std::vector<int> {150, 90, 30}));
    }
}

TEST(TerminalSize, ZeroMeans80By25)
{
    // A fresh pseudo-terminal reports 0 by 0 until its size is set, as a
    // terminal that never tells its size does; a socket has no window size
    // at all, so the ioctl fails.
    Pty pty;
    winsize fresh {1, 1, 0, 0};
    ASSERT_EQ(ioctl(pty.slave, TIOCGWINSZ, &fresh), 0);
    ASSERT_EQ(fresh.ws_row, 0);
    ASSERT_EQ(fresh.ws_col, 0);
    WritePipe pipe;
    for (int fd : {pty.slave, pipe.writeEnd()}) {
        SCOPED_TRACE(fd == pty.slave ? "a fresh pseudo-terminal" : "a socket");
        int rows = 0;
        int columns = 0;
        TerminalSize(fd, rows, columns);
        EXPECT_EQ(rows, 25);
        EXPECT_EQ(columns, 80);
    }
}

TEST(TerminalSize, AtMost256RowsAnd256Columns)
{
    struct Case {
        unsigned short rows, columns;
        int gridRows, gridColumns;
    };
    for (const Case& c : {Case {65535, 65535, 256, 256}, Case {300, 40, 256, 40},
                          Case {256, 257, 256, 256}, Case {0, 300, 25, 256}}) {
        SCOPED_TRACE(std::to_string(c.rows) + " by " + std::to_string(c.columns));
        Pty pty;
        winsize size {c.rows, c.columns, 0, 0};
        ASSERT_EQ(ioctl(pty.master, TIOCSWINSZ, &size), 0);
        int rows = 0;
        int columns = 0;
        TerminalSize(pty.slave, rows, columns);
        EXPECT_EQ(rows, c.gridRows);
        EXPECT_EQ(columns, c.gridColumns);
    }
}

TEST(NoColorDisplay, Attribute07InTheTerminalsOwnColoursWhenNoColorIsNotEmpty)
{
    for (const char* value : {"1", ""}) {
        SCOPED_TRACE(value);
        setenv("NO_COLOR", value, 1);
        WritePipe pipe;
        OpenConsoleWithoutDisplay(10, 40);
        StartTerminalDisplay(pipe.writeEnd(), ConsoleView());
        ClearScreen();
        PrintText("abc");
        StopDisplay(ConsoleView());
        unsetenv("NO_COLOR");
        Screen screen(10, 40);
        std::string all;
        for (const auto& w : pipe.Writes()) {
            all += w;
            screen.Feed(w);
        }
        const bool noColor = *value != '\0';
        EXPECT_EQ(all.find("37;40") == std::string::npos, noColor);
        EXPECT_EQ(screen.errors, std::vector<std::string> {});
        EXPECT_EQ(screen.At(1, 1), 'a');
        EXPECT_EQ(screen.At(1, 3), 'c');
    }
}

} // namespace
