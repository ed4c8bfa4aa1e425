/*
 * Runs a table of integers through NumberToText and compares the whole text, sign position
 * included; a mismatch also prints the integer.
 */
#include "common/number_to_text.h"

#include <gtest/gtest.h>

namespace {

TEST(NumberToText, SignPositionThenDigits)
{
    struct Case {
        int32_t n;
        const char* text;
    };
    // INT32_MIN gives the longest text, 11 bytes.
    for (Case c : {Case {0, " 0"},
                   {1, " 1"},
                   {10, " 10"},
                   {12, " 12"},
                   {9999, " 9999"},
                   {32767, " 32767"},
                   {-1, "-1"},
                   {-5, "-5"},
                   {-32768, "-32768"},
                   {40000, " 40000"},
                   {INT32_MIN, "-2147483648"}})
        EXPECT_EQ(NumberToText(c.n), c.text) << c.n;
}

} // namespace
