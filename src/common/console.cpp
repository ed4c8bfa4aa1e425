#include "common/console.h"

#include <algorithm>
#include <string>

#include "common/number_to_text.h"
#include "platform/display.h"
#include "platform/error_number.h"
#include "platform/process.h"
#include "platform/standard_streams.h"
#include "platform/terminal_session.h"

namespace {

// Room for the largest grid; console.cells spans only the front part, so a change of size
// allocates nothing.
Cell gridStorage[maxGridSize * maxGridSize];

} // namespace

// A grid of the default size is there before the console opens, so that an
// end before then still has cells to write its report into.
ConsoleState console = {.cells = std::span<Cell>(gridStorage, static_cast<std::size_t>(25) * 80)};
volatile std::sig_atomic_t breakFlag = 0;
void (*breakEnd)() = nullptr;
void (*pendingErrorCheck)() = nullptr;

GridView ConsoleView()
{
    return {console.rows, console.columns, console.cells,
            console.row,  console.column,  console.wrapPending};
}

namespace {

constexpr uint8_t blank = 0x20;

void FillBlank(std::size_t first, std::size_t count)
{
    std::fill_n(console.cells.begin() + static_cast<std::ptrdiff_t>(first), count,
                Cell {blank, console.attribute});
}

// Clamping keeps the span inside gridStorage and leaves at least one cell for the cursor.
void ResetGrid(int rows, int columns)
{
    console.rows = std::clamp(rows, 1, maxGridSize);
    console.columns = std::clamp(columns, 1, maxGridSize);
    console.cells = std::span<Cell>(gridStorage,
                                    static_cast<std::size_t>(console.rows)
                                        * static_cast<std::size_t>(console.columns));
    FillBlank(0, console.cells.size());
    console.row = 1;
    console.column = 1;
    console.wrapPending = false;
}

void ScrollUp()
{
    // The display is told before the cells move, while the top row is still in the grid.
    ShowScroll(ConsoleView());
    auto width = static_cast<std::ptrdiff_t>(console.columns);
    std::move(console.cells.begin() + width, console.cells.end(), console.cells.begin());
    FillBlank(console.cells.size() - static_cast<std::size_t>(width),
              static_cast<std::size_t>(width));
}

// Column 1 of the next row, scrolling on the bottom row.
void NextRow()
{
    ShowRowLeft(ConsoleView(), console.row);
    if (console.row == console.rows)
        ScrollUp();
    else
        ++console.row;
    console.column = 1;
}

// The scroll that a pending wrap has waited for.
void TakePendingWrap()
{
    if (!console.wrapPending)
        return;
    // Only the scroll is owed here: PutCharacters already reported the full row as left.
    console.wrapPending = false;
    ScrollUp();
    console.row = console.rows;
    console.column = 1;
}

// With a wrap pending on the bottom row this scrolls twice, which leaves one empty row below the
// full one.
void Newline()
{
    TakePendingWrap();
    NextRow();
}

void PutCharacters(std::string_view text)
{
    if (text.empty())
        return;
    TakePendingWrap();
    for (std::size_t i = 0; i < text.size(); ++i) {
        Cell& cell = console.cells[static_cast<std::size_t>(console.row - 1)
                                       * static_cast<std::size_t>(console.columns)
                                   + static_cast<std::size_t>(console.column - 1)];
        cell.character = static_cast<uint8_t>(text[i]);
        cell.attribute = console.attribute;
        ShowCell(ConsoleView(), console.row, console.column);
        if (console.column < console.columns) {
            ++console.column;
        } else if (console.row == console.rows && i + 1 == text.size()) {
            // The scroll waits for the next item or line end.
            console.wrapPending = true;
            ShowRowLeft(ConsoleView(), console.row);
        } else {
            NextRow();
        }
    }
}

// An item of PrintText or PrintNumber: the fit rule, then the writing.
void PrintItem(std::string_view item)
{
    if (item.empty())
        return;
    auto length = static_cast<long>(item.size());
    // At width 80, 10 characters at column 75 would end at 84 and move down; at column 71 they end
    // at 80 and stay. A pending wrap counts as 0, so an item of 80 gives 79 and takes no extra
    // line.
    long x = console.wrapPending ? 0 : console.column;
    if (x + length - 1 > console.columns && length <= console.columns)
        Newline();
    PutCharacters(item);
}

void CheckBreak()
{
    if (breakFlag == 0)
        return;
    // Cleared first, because breakEnd does not return when it ends the run.
    breakFlag = 0;
    if (breakEnd != nullptr)
        breakEnd();
}

} // namespace

void OpenConsole()
{
    // Without its ends a print would swallow the break key and an
    // arithmetic error: the run goes no further than this.
    if (breakEnd == nullptr || pendingErrorCheck == nullptr) {
        WriteStandardError("romlist: starting: the console was opened before the ends of a "
                           "print were handed to it\n");
        EndProcess(static_cast<int>(ErrorNumber::internalError));
    }
    CloseConsole();
    int rows = 25;
    int columns = 80;
    OpenTerminalSession(&breakFlag, rows, columns);
    ResetGrid(rows, columns);
    StartSessionDisplay(ConsoleView());
}

void OpenConsoleWithoutDisplay(int rows, int columns)
{
    CloseConsole();
    ResetGrid(rows, columns);
}

void CloseConsole()
{
    CloseTerminalSession(ConsoleView());
}

void ClearScreen()
{
    // Comes before the blanking, so the display can still see the old cells.
    ShowClear(ConsoleView());
    FillBlank(0, console.cells.size());
    console.row = 1;
    console.column = 1;
    console.wrapPending = false;
    ShowOperationEnd(ConsoleView());
}

void PrintText(std::string_view text)
{
    CheckBreak();
    PrintItem(text);
    ShowOperationEnd(ConsoleView());
}

void PrintNumber(int16_t n)
{
    CheckBreak();
    if (pendingErrorCheck != nullptr)
        pendingErrorCheck();
    // A sign position, at most five digits and the blank: no allocation.
    std::string item = NumberToText(n);
    // The blank belongs to the item, so it counts in the fit rule.
    item.push_back(' ');
    PrintItem(item);
    ShowOperationEnd(ConsoleView());
}

// Makes no break check, so FatalError can start its report even with breakFlag set.
void PrintNewline()
{
    Newline();
    ShowOperationEnd(ConsoleView());
}

void WriteCharacters(std::string_view text)
{
    PutCharacters(text);
    ShowOperationEnd(ConsoleView());
}
