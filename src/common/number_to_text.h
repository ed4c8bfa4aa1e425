// The decimal form of an integer, as the screen, the error report and the
// lists show it. It stands apart from the text operations and needs nothing
// else of the program: they end the run through the report, and the report
// writes its numbers with it.
#pragma once

#include <cstdint>
#include <string>

// The sign position ("-" below zero, a blank otherwise) and the decimal
// digits, without leading zeros: a Text (common/text.h) of at most 11 bytes.
std::string NumberToText(int32_t n);
