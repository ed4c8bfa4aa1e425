/*
 * Runs the console's print operations against a grid in memory and compares the cells and cursor
 * they leave with expected rows worked out by hand. One group goes through the wrap, scroll and
 * fit rules at two widths. The other provokes the ends of a run, by break flag, pending error or
 * fatal error, gets back the status or signal, and then reads the grid that the ended run left
 * behind. The grid, the break flag and the pending error are globals shared by all tests, so the
 * table cases begin by clearing the screen and the fixtures reset the flags.
 */
#include "common/console.h"

#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/fatal.h"

#include "run_end.h"

namespace {

// The count must not be negative: the cast would turn it into a huge size. The cases subtract up
// to 10 from the width, so a narrower grid than that cannot use them.
std::string Repeat(char c, int count)
{
    return std::string(static_cast<std::size_t>(count), c);
}

// Puts the cursor in column 1 of row r of a cleared screen, row r-1 holding
// a marker when r > 1.
void ToRow(int r)
{
    // Clearing also drops a pending wrap, so the line ends below count from row 1. For r = 25, 23
    // line ends reach row 24, the marker goes there, and one more line end reaches row 25 without
    // a scroll. The marker then tells, by the row it is found in, how many scrolls followed.
    ClearScreen();
    for (int i = 1; i < r - 1; ++i)
        PrintNewline();
    if (r > 1) {
        PrintText("marker");
        PrintNewline();
    }
}

// Fills the bottom row with W letters A: the wrap is then pending.
void WrapPendingOnBottomRow()
{
    ToRow(console.rows);
    // From column 1 the item just fits (1 + W - 1 = W), so the fit rule adds no line end. Its last
    // character lands in the last cell of the grid, where the scroll is put off and the cursor
    // stays in column W.
    PrintText(Repeat('A', console.columns));
}

void ExpectCursor(int row, int column, bool wrapPending)
{
    EXPECT_EQ(console.row, row);
    EXPECT_EQ(console.column, column);
    EXPECT_EQ(console.wrapPending, wrapPending);
}

// Stops at the first wrong cell, as a bad fill would otherwise report up to 2000 of them. The
// assertion leaves only this helper; the calling test goes on.
void ExpectAllAttributes07()
{
    for (const Cell& cell : console.cells)
        ASSERT_EQ(cell.attribute, 0x07);
}

// A case of the grid model: what is done and what the grid then holds.
struct GridCase {
    const char* name;
    // Runs on whatever grid the case before it left, so it has to start with a clear, directly or
    // through ToRow.
    std::function<void()> action;
    // Rows counted from the top (1) or, when negative, from the bottom (-1
    // is row H); every row not listed must be empty.
    std::vector<std::pair<int, std::string>> rows;
    int cursorRow; // negative: from the bottom
    int cursorColumn;
    bool wrapPending;
};

// Turns a row of a case into a 1-based grid row: with 25 rows, -1 gives 25 and -3 gives 23. 0 is
// not a valid row.
int RowNumber(int r)
{
    return r > 0 ? r : console.rows + 1 + r;
}

// Builds the whole expected screen first, so that a stray character in an unlisted row fails as
// well as a wrong listed one.
void CheckGrid(const GridCase& c)
{
    SCOPED_TRACE(c.name);
    std::vector<std::string> expected(static_cast<std::size_t>(console.rows));
    for (const auto& [r, text] : c.rows)
        expected[static_cast<std::size_t>(RowNumber(r) - 1)] = text;
    for (int r = 1; r <= console.rows; ++r) {
        std::string row = expected[static_cast<std::size_t>(r - 1)];
        // An expected text wider than the grid would make the padding count below negative, so the
        // check must leave here first.
        ASSERT_LE(row.size(), static_cast<std::size_t>(console.columns));
        row += Repeat(' ', console.columns - static_cast<int>(row.size()));
        EXPECT_EQ(FullRow(r), row) << "row " << r;
    }
    ExpectCursor(RowNumber(c.cursorRow), c.cursorColumn, c.wrapPending);
    ExpectAllAttributes07();
}

// The parameter is the width; the height stays at 25 rows. Expected texts are written in terms of
// W so that the same case holds at either width.
class ConsoleGrid : public ::testing::TestWithParam<int> {
protected:
    // A flag left set would make the first PrintText of a case end the run.
    void SetUp() override { breakFlag = 0; }
    RunEndCatcher catcher {25, GetParam()};
};

TEST_P(ConsoleGrid, Cases)
{
    const int w = GetParam();
    const std::string full = Repeat('A', w);
    // The actions read the width from console.columns when they run, while the expected rows use w
    // as the table is built; both must be the same number.
    const std::vector<GridCase> cases = {
        {"progress row: 26 cells, cursor below",
         [] {
             ClearScreen();
             PrintText("Processing Offline CD #");
             PrintNumber(7);
             PrintNewline();
         },
         {{1, "Processing Offline CD # 7"}},
         2,
         1,
         false},
        {"numbers: sign position, digits, one blank",
         [] {
             ClearScreen();
             PrintNumber(0);
             PrintNumber(-32768);
             PrintNumber(32767);
             // The items take 3, 7, 7 and 3 cells, 20 in all, which leaves the cursor in column
             // 21. The last blank is not listed, since padding makes it equal to an empty cell.
             PrintNumber(-5);
         },
         {{1, " 0 -32768  32767 -5"}},
         1,
         21,
         false},
        {"line end on the bottom row scrolls",
         [] {
             ClearScreen();
             PrintText("top");
             PrintNewline();
             PrintText("second");
             // The cursor is on row 2 here, so 23 line ends bring it to row 25. The line end after
             // "bottom" then scrolls "top" off the grid and "second" into row 1.
             for (int i = 2; i < console.rows; ++i)
                 PrintNewline();
             PrintText("bottom");
             PrintNewline();
         },
         {{1, "second"}, {-2, "bottom"}},
         -1,
         1,
         false},
        {"clearing with a wrap pending",
         [] {
             WrapPendingOnBottomRow();
             ClearScreen();
         },
         {},
         1,
         1,
         false},
        {"clearing, then an item starts at the top left without a scroll",
         [] {
             WrapPendingOnBottomRow();
             ClearScreen();
             PrintText("x");
         },
         {{1, "x"}},
         1,
         2,
         false},
        {"W characters on a middle row, then a line end: one empty row",
         [full] {
             ToRow(3);
             // Away from the bottom row the wrap is taken at once: the cursor is already in column
             // 1 of row 4, and the line end moves it on to row 5, leaving row 4 empty.
             PrintText(full);
             PrintNewline();
         },
         {{2, "marker"}, {3, full}},
         5,
         1,
         false},
        {"W characters on the bottom row: no scroll yet",
         [] { WrapPendingOnBottomRow(); },
         {{-2, "marker"}, {-1, full}},
         -1,
         w,
         true},
        {"W characters on the bottom row, then an item: the scroll comes first",
         [] {
             WrapPendingOnBottomRow();
             PrintText("next");
         },
         {{-3, "marker"}, {-2, full}, {-1, "next"}},
         -1,
         5,
         false},
        {"W characters on the bottom row, then a line end: one empty row",
         [] {
             WrapPendingOnBottomRow();
             // Scrolls twice, once for the pending wrap and once for the line end itself, so the
             // marker goes from row 24 to row 22.
             PrintNewline();
         },
         {{-4, "marker"}, {-3, full}},
         -1,
         1,
         false},
        {"a wrap pending counts the column as 0: a full row item needs no new line",
         [] {
             WrapPendingOnBottomRow();
             // With the real column W the fit rule would see W + W - 1 > W and add a line end,
             // hence a second scroll and an empty row. Counted from 0 the item fits, and only the
             // pending scroll is taken.
             PrintText(Repeat('B', console.columns));
         },
         {{-3, "marker"}, {-2, full}, {-1, Repeat('B', console.columns)}},
         -1,
         w,
         true},
        {"10 characters at column W-5 start on the next row",
         [] {
             ClearScreen();
             PrintText(Repeat('a', console.columns - 6));
             // The cursor is in column W-5. At width 80 that is 75 + 10 - 1 = 84 > 80, so the item
             // moves down whole.
             PrintText("0123456789");
         },
         {{1, Repeat('a', w - 6)}, {2, "0123456789"}},
         2,
         11,
         false},
        {"10 characters at column W-9 just fit and end at the edge",
         [] {
             ClearScreen();
             PrintText(Repeat('a', console.columns - 10));
             // At width 80 the cursor is in column 71 and 71 + 10 - 1 = 80 is not past the edge.
             // Filling the last cell of row 1 then moves the cursor to row 2 at once.
             PrintText("0123456789");
         },
         {{1, Repeat('a', w - 10) + "0123456789"}},
         2,
         1,
         false},
        {"a number that does not fit starts on the next row",
         [] {
             ClearScreen();
             PrintText(Repeat('a', console.columns - 2));
             // The item is " 12 ", four cells with its sign position and blank, and only two are
             // left. The trailing blank counts in the fit rule and puts the cursor in column 5.
             PrintNumber(12);
         },
         {{1, Repeat('a', w - 2)}, {2, " 12"}},
         2,
         5,
         false},
        {"an item longer than W starts at the cursor and wraps",
         [] {
             ClearScreen();
             PrintText("abcd");
             // The fit rule applies only to items that could fit a whole row. This one fills the
             // W-4 cells left in row 1 and carries 9 characters over.
             PrintText(Repeat('L', console.columns + 5));
         },
         {{1, "abcd" + Repeat('L', w - 4)}, {2, Repeat('L', 9)}},
         2,
         10,
         false},
        {"an item longer than W on the bottom row scrolls at once",
         [] {
             ToRow(console.rows);
             // The scroll is put off only after the last character of an item. Here three more
             // follow the one in the last cell, so the row scrolls in the middle of the item.
             PrintText(Repeat('L', console.columns + 3));
         },
         {{-3, "marker"}, {-2, Repeat('L', w)}, {-1, "LLL"}},
         -1,
         4,
         false},
        {"an item of 2W characters from column 1 of the bottom row",
         [] {
             ToRow(console.rows);
             // Both rules in one item: the first W characters scroll at once, the second W end the
             // item in the last cell and leave the wrap pending. The marker has moved up by one
             // row only.
             PrintText(Repeat('L', 2 * console.columns));
         },
         {{-3, "marker"}, {-2, Repeat('L', w)}, {-1, Repeat('L', w)}},
         -1,
         w,
         true},
        {"an empty text moves nothing",
         [] {
             ClearScreen();
             PrintText("abc");
             PrintText("");
         },
         {{1, "abc"}},
         1,
         4,
         false},
        {"an empty text with a wrap pending neither scrolls nor ends the wrap",
         [] {
             WrapPendingOnBottomRow();
             PrintText("");
         },
         {{-2, "marker"}, {-1, full}},
         -1,
         w,
         true},
        {"an empty text at the right edge takes no new line",
         [] {
             ClearScreen();
             PrintText(Repeat('a', console.columns - 1));
             PrintText("");
         },
         {{1, Repeat('a', w - 1)}},
         1,
         w,
         false},
        {"WriteCharacters has no fit rule",
         [] {
             ClearScreen();
             PrintText(Repeat('a', console.columns - 2));
             // PrintText would have moved these three characters to row 2 whole, as W-1 + 3 - 1 >
             // W.
             WriteCharacters("xyz");
         },
         {{1, Repeat('a', w - 2) + "xy"}, {2, "z"}},
         2,
         2,
         false},
    };
    for (const auto& c : cases) {
        c.action();
        CheckGrid(c);
    }
}

TEST_P(ConsoleGrid, NoByteHasAControlMeaning)
{
    ClearScreen();
    PrintText("ab");
    std::string controls = "\r\n\t\a\b\f\v\x1b\x7f";
    // Added on its own because a string built from a literal ends at the first zero byte.
    controls += '\0';
    PrintText(controls);
    EXPECT_EQ(console.row, 1);
    EXPECT_EQ(console.column, 3 + static_cast<int>(controls.size()));
    for (std::size_t i = 0; i < controls.size(); ++i)
        EXPECT_EQ(CharacterAt(1, 3 + static_cast<int>(i)), static_cast<uint8_t>(controls[i]));
    EXPECT_EQ(CharacterAt(1, 1), 'a');
    EXPECT_EQ(CharacterAt(2, 1), ' ');
}

TEST_P(ConsoleGrid, CarriageReturnShowsItsCharacterAndLeavesTheCursorAlone)
{
    ClearScreen();
    PrintText("12345");
    PrintText("\r");
    EXPECT_EQ(CharacterAt(1, 6), 0x0D);
    EXPECT_EQ(CharacterAt(1, 1), '1');
    ExpectCursor(1, 7, false);
}

TEST_P(ConsoleGrid, ClearingMakesEveryCellABlankInAttribute07)
{
    ClearScreen();
    // Each item is 12 bytes, so 6 fit a row at width 80 and 3 at width 40: 10 or 20 rows are
    // filled, with bytes outside ASCII among them, before the clear under test.
    for (int i = 0; i < 60; ++i)
        PrintText("\xff\x01 some text");
    ClearScreen();
    for (const Cell& cell : console.cells) {
        ASSERT_EQ(cell.character, 0x20);
        ASSERT_EQ(cell.attribute, 0x07);
    }
    ExpectCursor(1, 1, false);
}

INSTANTIATE_TEST_SUITE_P(Widths, ConsoleGrid, ::testing::Values(80, 40), [](const auto& param) {
    // A test name suffix may hold only letters, digits and underscores; these become W80 and W40.
    return std::string("W").append(std::to_string(param.param));
});

// The break key, and the fatal error report, against the grid.
class ConsoleEnds : public ::testing::Test {
protected:
    void SetUp() override { breakFlag = 0; }
    // A break end leaves a pending error untouched, and either global would otherwise end a print
    // in the next test.
    void TearDown() override
    {
        breakFlag = 0;
        pendingError = ErrorNumber::none;
    }
    RunEndCatcher catcher;

    // Runs the action, which must end the run; returns how.
    static RunEnded Ending(const std::function<void()>& action)
    {
        const std::optional<RunEnded> end = EndOf(action);
        // A fatal assertion cannot be used in a function that returns a value. The failure is
        // recorded here, and the -1 values returned below match no expected status or signal, so
        // the caller's checks fail too.
        if (!end)
            ADD_FAILURE() << "the run did not end";
        return end.value_or(RunEnded {-1, -1});
    }
};

TEST_F(ConsoleEnds, BreakEndsPrintTextBeforeAnythingIsWritten)
{
    ClearScreen();
    PrintText("first");
    breakFlag = 1;
    RunEnded end = Ending([] { PrintText("second"); });
    EXPECT_EQ(end.signal, SIGINT);
    // The flag is cleared before the end is called, so it reads 0 although the print never came
    // back.
    EXPECT_EQ(breakFlag, 0);
    EXPECT_EQ(RowText(1), "first");
    ExpectCursor(1, 6, false);
}

TEST_F(ConsoleEnds, BreakEndsPrintTextOfAnEmptyText)
{
    breakFlag = 1;
    // The break check comes before the return for an empty item, so printing nothing still answers
    // the break key.
    EXPECT_EQ(Ending([] { PrintText(""); }).signal, SIGINT);
}

TEST_F(ConsoleEnds, BreakComesBeforeThePendingErrorInPrintNumber)
{
    ClearScreen();
    PrintText("first");
    pendingError = ErrorNumber {6};
    breakFlag = 1;
    RunEnded end = Ending([] { PrintNumber(7); });
    EXPECT_EQ(end.signal, SIGINT);
    EXPECT_EQ(RowText(1), "first");
    // An empty row 2 shows that no error report was started, as that would have been written below
    // "first".
    EXPECT_EQ(RowText(2), "");
    ExpectCursor(1, 6, false);
}

// FatalError writes its report with PrintNewline and WriteCharacters, so a break key pressed by
// then must not cut the report short.
TEST_F(ConsoleEnds, LineEndAndClearingIgnoreTheBreakFlag)
{
    ClearScreen();
    breakFlag = 1;
    PrintNewline();
    ClearScreen();
    WriteCharacters("raw");
    // These operations must also leave the flag set, so that the next PrintText or PrintNumber
    // acts on it.
    EXPECT_EQ(breakFlag, 1);
    EXPECT_EQ(RowText(1), "raw");
    breakFlag = 0;
}

struct ReportCase {
    const char* name;
    std::function<void()> before; // puts the cursor somewhere
    int number;
    uint32_t location;
    // 0 for none; any other value is expected to replace the number, in the report and in the exit
    // status.
    int pending;
    // Expected: rows counted from the top, or from the bottom when negative;
    // every other row empty.
    std::vector<std::pair<int, std::string>> rows;
    int cursorRow;
    int cursorColumn;
    int status;
};

// FatalError begins with a line end wherever the cursor is, so even an empty row is skipped. With
// a wrap pending that line end scrolls twice, which leaves an empty row between the full row and
// the report.
TEST_F(ConsoleEnds, FatalErrorReport)
{
    const std::vector<ReportCase> cases = {
        {"column 1 of an empty row: that row stays empty",
         [] {
             ClearScreen();
             PrintText("above");
             PrintNewline();
         },
         53,
         0,
         0,
         {{1, "above"}, {3, "Error 53"}},
         3,
         9,
         53},
        {"the top left of a cleared screen: row 1 stays empty",
         [] { ClearScreen(); },
         53,
         ErrorLocation(0, 16),
         0,
         {{2, "Error 53 at pgm-ctr: 16"}},
         2,
         24,
         53},
        {"mid-row: the report starts on the next row",
         [] {
             ClearScreen();
             PrintText("Processing Offline CD #");
             PrintNumber(1);
         },
         76,
         ErrorLocation(1, 100),
         0,
         {{1, "Processing Offline CD # 1"}, {2, "Error 76 at pgm-ctr: 65636"}},
         2,
         27,
         76},
        {"the bottom row: the screen scrolls up one row",
         [] {
             ToRow(25);
             PrintText("last");
         },
         76,
         ErrorLocation(1, 100),
         0,
         {{-3, "marker"}, {-2, "last"}, {-1, "Error 76 at pgm-ctr: 65636"}},
         25,
         27,
         76},
        {"a pending 6 replaces the number",
         [] {
             ClearScreen();
             PrintText("x");
         },
         53,
         ErrorLocation(0, 16),
         6,
         {{1, "x"}, {2, "Error 6 at pgm-ctr: 16"}},
         2,
         23,
         6},
        {"a wrap pending on the bottom row",
         [] { WrapPendingOnBottomRow(); },
         61,
         0,
         0,
         {{-4, "marker"}, {-3, Repeat('A', 80)}, {-1, "Error 61"}},
         25,
         9,
         61},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        // Set only after the cursor has been placed: a PrintNumber in that step would find the
        // error and end the run too early.
        pendingError = static_cast<ErrorNumber>(c.pending);
        RunEnded end = Ending([&] { FatalError(static_cast<ErrorNumber>(c.number), c.location); });
        EXPECT_EQ(end.status, c.status);
        EXPECT_EQ(end.signal, 0);
        // FatalError takes the pending error as its first step, so it cannot be reported twice.
        EXPECT_EQ(pendingError, ErrorNumber::none);
        // Negative rows count from 26, so -3 is row 23, index 22.
        std::vector<std::string> expected(25);
        for (const auto& [r, text] : c.rows)
            expected[static_cast<std::size_t>((r > 0 ? r : 26 + r) - 1)] = text;
        for (int r = 1; r <= 25; ++r)
            EXPECT_EQ(RowText(r), expected[static_cast<std::size_t>(r - 1)]) << "row " << r;
        ExpectCursor(c.cursorRow, c.cursorColumn, false);
    }
}

TEST_F(ConsoleEnds, ReportOfLocation0IsErrorBlankDigitsAlone)
{
    ClearScreen();
    Ending([] { FatalError(ErrorNumber {53}, 0); });
    // Comparing the full width shows that the location's words are left out, not merely cut short.
    EXPECT_EQ(FullRow(2), "Error 53" + Repeat(' ', 72));
    ExpectCursor(2, 9, false);
}

TEST_F(ConsoleEnds, ReportOf76IsA26CharacterRow)
{
    ClearScreen();
    Ending([] { FatalError(ErrorNumber {76}, ErrorLocation(1, 100)); });
    EXPECT_EQ(FullRow(2).substr(0, 27), "Error 76 at pgm-ctr: 65636 ");
    EXPECT_EQ(console.column, 27);
}

TEST_F(ConsoleEnds, ReportWrapsAtTheRightEdgeWithoutTheFitRule)
{
    // 22 columns: "Error 76 at pgm-ctr:" fills 20, and the location's 6
    // characters continue in columns 21 and 22 instead of starting a row.
    OpenConsoleWithoutDisplay(25, 22);
    ClearScreen();
    Ending([] { FatalError(ErrorNumber {76}, ErrorLocation(1, 100)); });
    EXPECT_EQ(RowText(2), "Error 76 at pgm-ctr: 6");
    EXPECT_EQ(RowText(3), "5636");
    ExpectCursor(3, 5, false);
}

TEST_F(ConsoleEnds, PrintNumberWithPending6GivesTheReportOf6)
{
    ClearScreen();
    PrintText("Processing Offline CD #");
    // The end met inside PrintNumber is given no location by its caller; the report is expected to
    // show the step in progress, 0 * 65536 + 256.
    currentStep = ErrorLocation(0, 256);
    pendingError = ErrorNumber {6};
    RunEnded end = Ending([] { PrintNumber(7); });
    EXPECT_EQ(end.status, 6);
    EXPECT_EQ(pendingError, ErrorNumber::none);
    EXPECT_EQ(RowText(1), "Processing Offline CD #");
    EXPECT_EQ(RowText(2), "Error 6 at pgm-ctr: 256");
    EXPECT_EQ(RowText(3), "");
}

TEST_F(ConsoleEnds, PrintNumberWithNothingPendingWritesItsItem)
{
    ClearScreen();
    PrintNumber(7);
    // Two blanks follow the digit: one belongs to the item, the other is the untouched cell under
    // the cursor in column 4.
    EXPECT_EQ(FullRow(1).substr(0, 4), " 7  ");
    ExpectCursor(1, 4, false);
}

} // namespace
