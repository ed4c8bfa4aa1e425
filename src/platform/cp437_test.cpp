/*
 * Checks the code page 437 table from two sides: known glyphs written out by hand, and rules that
 * must hold for all 256 bytes. The second check decodes each glyph with a small strict UTF-8
 * decoder of its own, so the glyph's bytes and Cp437CodePoint are compared without either being
 * taken for granted. 0xFFFFFFFF, which is no code point, stands for a malformed glyph.
 */
#include "platform/cp437.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

// Decodes one UTF-8 sequence that must fill the whole view.
char32_t DecodeOne(std::string_view bytes)
{
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() == 1 && b(0) < 0x80)
        return b(0);
    // Lead byte 110xxxxx and one continuation byte: 0xC2 0xA0 gives (0x02 << 6) | 0x20 = 0xA0.
    if (bytes.size() == 2 && (b(0) & 0xE0) == 0xC0 && (b(1) & 0xC0) == 0x80) {
        char32_t c = ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
        // An overlong form is refused: 0xC1 0x81 would decode to 0x41, which UTF-8 writes in one
        // byte.
        return c >= 0x80 ? c : 0xFFFFFFFF;
    }
    if (bytes.size() == 3 && (b(0) & 0xF0) == 0xE0 && (b(1) & 0xC0) == 0x80
        && (b(2) & 0xC0) == 0x80) {
        char32_t c = ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
        return c >= 0x800 ? c : 0xFFFFFFFF;
    }
    return 0xFFFFFFFF;
}

TEST(Cp437, KnownGlyphs)
{
    struct Case {
        uint8_t byte;
        const char* glyph;
    };
    const Case cases[] = {
        {0x00, " "}, {0x01, "☺"},        {0x02, "☻"}, {0x03, "♥"}, {0x07, "•"}, {0x08, "◘"},
        {0x09, "○"}, {0x0A, "◙"},        {0x0D, "♪"}, {0x0E, "♫"}, {0x10, "►"}, {0x13, "‼"},
        {0x14, "¶"}, {0x15, "§"},        {0x1A, "→"}, {0x1B, "←"}, {0x1F, "▼"}, {0x20, " "},
        {0x41, "A"}, {0x7E, "~"},        {0x7F, "⌂"}, {0x80, "Ç"}, {0x81, "ü"}, {0x9B, "¢"},
        {0x9E, "₧"}, {0x9F, "ƒ"},        {0xA9, "⌐"}, {0xB0, "░"}, {0xB3, "│"}, {0xC4, "─"},
        {0xC9, "╔"}, {0xDB, "█"},        {0xDF, "▀"}, {0xE0, "α"}, {0xE1, "ß"}, {0xE6, "µ"},
        {0xEC, "∞"}, {0xF0, "≡"},        {0xF8, "°"}, {0xFB, "√"}, {0xFC, "ⁿ"}, {0xFD, "²"},
        {0xFE, "■"}, {0xFF, "\xC2\xA0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Cp437Glyph(c.byte), c.glyph) << "byte " << int(c.byte);
}

TEST(Cp437, PrintableAsciiIsItself)
{
    // Stops before 0x7F, whose glyph is a house and not the DEL character.
    for (int b = 0x20; b < 0x7F; ++b)
        EXPECT_EQ(Cp437Glyph(static_cast<uint8_t>(b)), std::string(1, static_cast<char>(b)));
}

TEST(Cp437, EveryGlyphIsOneVisibleCodePointInUtf8)
{
    std::set<char32_t> seen;
    for (int b = 0; b < 256; ++b) {
        auto byte = static_cast<uint8_t>(b);
        std::string_view glyph = Cp437Glyph(byte);
        char32_t c = DecodeOne(glyph);
        ASSERT_NE(c, 0xFFFFFFFF) << "byte " << b;
        EXPECT_EQ(c, Cp437CodePoint(byte)) << "byte " << b;
        // No C0 or C1 control and no DEL: nothing acts on the terminal.
        EXPECT_FALSE(c < 0x20 || (c >= 0x7F && c < 0xA0)) << "byte " << b;
        // 0x00 and 0x20 share the blank, so 0x00 stays out of the set; the other 255 glyphs must
        // all differ.
        if (b != 0) {
            EXPECT_TRUE(seen.insert(c).second) << "byte " << b << " shares its glyph";
        }
    }
    EXPECT_EQ(Cp437CodePoint(0x00), Cp437CodePoint(0x20));
}

} // namespace
