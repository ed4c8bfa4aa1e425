// Reading a number from a text, and storing a number rounded into a 16-bit
// integer.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/number.h"

// The value of the longest well-formed number at the start of the text
// (decimal, or radix with a leading "&"); 0 when there is none. Never fails.
Number TextToNumber(std::string_view text);

// Rounds to the nearest integer, halves to even, and stores it when it lies
// in -32768..32767; otherwise stores nothing and leaves error 6 pending.
void StoreRoundedInt16(const Number& value, int16_t& destination);
