// Code page 437, the PC's character set: the glyph that the display shows
// for each byte, as UTF-8. Every byte has a visible glyph (0x00 a blank,
// 0x0D a note, 0xFF a no-break space), so no byte acts as a control.
#pragma once

#include <cstdint>
#include <string_view>

// The UTF-8 bytes (1 to 3) of the glyph of the byte.
std::string_view Cp437Glyph(uint8_t byte);

// The Unicode code point of the glyph of the byte.
char32_t Cp437CodePoint(uint8_t byte);
