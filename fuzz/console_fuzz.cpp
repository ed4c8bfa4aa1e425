// The console grid over arbitrary sequences of operations on a grid of
// arbitrary size (1 to 60 rows, 1 to 132 columns) with no display. After
// every operation the grid keeps its size, the cursor its bounds, every
// attribute is 0x07, nothing is left pending and the run goes on; and the
// grid, the cursor and the pending wrap equal those of a model kept here
// from the rules (fit rule, wrap, scroll, line end, clearing). A text
// written from the top left of a cleared grid that fits a row is checked on
// its own as well.
//
// Input: rows, columns, then operations: one byte picks it (its value modulo
// 5), a text item takes a length byte and that many bytes (fewer at the
// end of the input), a number two bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/console.h"
#include "common/fatal.h"
#include "fuzz_support.h"

namespace {

struct Model {
    int rows = 0;
    int columns = 0;
    std::vector<uint8_t> characters;
    int row = 1;
    int column = 1;
    bool wrapPending = false;

    uint8_t& At(int r, int c)
    {
        return characters[static_cast<std::size_t>((r - 1) * columns + (c - 1))];
    }

    void Clear()
    {
        characters.assign(static_cast<std::size_t>(rows * columns), ' ');
        row = 1;
        column = 1;
        wrapPending = false;
    }

    void Scroll()
    {
        for (int r = 1; r < rows; ++r) {
            for (int c = 1; c <= columns; ++c)
                At(r, c) = At(r + 1, c);
        }
        for (int c = 1; c <= columns; ++c)
            At(rows, c) = ' ';
    }

    void TakeWrap()
    {
        if (!wrapPending)
            return;
        wrapPending = false;
        Scroll();
        row = rows;
        column = 1;
    }

    void Newline()
    {
        TakeWrap();
        if (row == rows)
            Scroll();
        else
            ++row;
        column = 1;
    }

    void Write(std::string_view text)
    {
        if (text.empty())
            return;
        TakeWrap();
        for (std::size_t i = 0; i < text.size(); ++i) {
            At(row, column) = static_cast<uint8_t>(text[i]);
            if (column < columns) {
                ++column;
                continue;
            }
            const bool last = i + 1 == text.size();
            column = 1;
            if (row < rows) {
                ++row;
            } else if (last) {
                wrapPending = true;
            } else {
                Scroll();
            }
        }
    }

    void Item(std::string_view item)
    {
        if (item.empty())
            return;
        const long length = static_cast<long>(item.size());
        const long x = wrapPending ? 0 : column;
        if (x + length - 1 > columns && length <= columns)
            Newline();
        Write(item);
    }
};

std::string NumberItem(int16_t n)
{
    const int32_t value = n;
    std::string digits = std::to_string(value < 0 ? -value : value);
    return (value < 0 ? "-" : " ") + digits + " ";
}

void CheckAgainst(const Model& model)
{
    FUZZ_CHECK(console.rows == model.rows && console.columns == model.columns);
    FUZZ_CHECK(console.cells.size() == static_cast<std::size_t>(model.rows * model.columns));
    FUZZ_CHECK(console.row >= 1 && console.row <= console.rows);
    FUZZ_CHECK(console.column >= 1 && console.column <= console.columns);
    FUZZ_CHECK(console.attribute == 0x07);
    FUZZ_CHECK(console.wrapPending == model.wrapPending);
    // With a wrap pending the cursor's cell is the implementation's choice;
    // it is on the bottom row all the same.
    if (model.wrapPending)
        FUZZ_CHECK(console.row == console.rows);
    else
        FUZZ_CHECK(console.row == model.row && console.column == model.column);
    for (std::size_t i = 0; i < console.cells.size(); ++i) {
        FUZZ_CHECK(console.cells[i].attribute == 0x07);
        FUZZ_CHECK(console.cells[i].character == model.characters[i]);
    }
    FUZZ_CHECK(breakFlag == 0);
    FUZZ_CHECK(pendingError == ErrorNumber::none);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    Model model;
    model.rows = 1 + data[0] % 60;
    model.columns = 1 + data[1] % 132;
    breakFlag = 0;
    pendingError = ErrorNumber::none;
    currentStep = 0;

    const int status = RunUntilEnd([&] {
        OpenConsoleWithoutDisplay(model.rows, model.columns);
        model.Clear();
        CheckAgainst(model);
        bool cleared = true; // the cursor stands at the top left of a blank grid
        std::size_t i = 2;
        while (i < size) {
            const int operation = data[i++] % 5;
            std::string_view text;
            if (operation == 1 || operation == 4) {
                std::size_t length = i < size ? data[i++] : 0;
                length = std::min(length, size - i);
                text = std::string_view(reinterpret_cast<const char*>(data + i), length);
                i += length;
            }
            switch (operation) {
            case 0:
                ClearScreen();
                model.Clear();
                break;
            case 1:
                PrintText(text);
                model.Item(text);
                if (cleared && !text.empty() && text.size() <= std::size_t(model.columns)) {
                    for (std::size_t c = 0; c < text.size(); ++c)
                        FUZZ_CHECK(CharacterAt(1, static_cast<int>(c) + 1) == uint8_t(text[c]));
                    for (int c = static_cast<int>(text.size()) + 1; c <= model.columns; ++c)
                        FUZZ_CHECK(CharacterAt(1, c) == ' ');
                }
                break;
            case 2: {
                int16_t n = 0;
                if (i + 1 < size)
                    n = static_cast<int16_t>(data[i] | data[i + 1] << 8);
                i += 2;
                PrintNumber(n);
                model.Item(NumberItem(n));
                break;
            }
            case 3:
                PrintNewline();
                model.Newline();
                break;
            default:
                WriteCharacters(text);
                model.Write(text);
                break;
            }
            cleared
                = operation == 0 || (cleared && text.empty() && operation != 2 && operation != 3);
            CheckAgainst(model);
        }
    });
    FUZZ_CHECK(status == -1);
    return 0;
}
