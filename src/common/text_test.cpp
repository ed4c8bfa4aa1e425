/*
 * Checks the trims on empty, fully removed and untouched texts, and the code and length limits
 * from both sides. A call that must end the run goes through EndStatus, whose result is compared
 * with the error number.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include "run_end.h"

namespace {

TEST(Trim, RemovesOnlyTheEnds)
{
    EXPECT_EQ(TrimLeadingSpaces(" 12"), "12");
    EXPECT_EQ(TrimLeadingSpaces("   "), "");
    EXPECT_EQ(TrimLeadingSpaces(""), "");
    EXPECT_EQ(TrimLeadingSpaces("\t12"), "\t12");
    EXPECT_EQ(TrimTrailingAny(TrimLeadingAny(" 12", " "), " "), "12");
    EXPECT_EQ(TrimLeadingAny("abc", "cba"), "");
    EXPECT_EQ(TrimLeadingAny("abc", ""), "abc");
    EXPECT_EQ(TrimLeadingAny("", "a"), "");
    // Stops at the "b", so the last "a" stays although it is in the set.
    EXPECT_EQ(TrimLeadingAny("aabca", "a"), "bca");
    EXPECT_EQ(TrimTrailingAny("x y ", " "), "x y");
    EXPECT_EQ(TrimTrailingAny("abcbb", "bb"), "abc");
    // The set is a set of bytes, not a substring: NUL counts like any byte.
    EXPECT_EQ(TrimLeadingAny(std::string("\0\0x", 3), std::string("\0", 1)), "x");
}

TEST(CharFromCode, OneByteOrError5)
{
    RunEndCatcher catcher;
    EXPECT_EQ(CharFromCode(10), "\n");
    // The count is needed: a plain "\0" literal would convert to an empty text.
    EXPECT_EQ(CharFromCode(0), std::string(1, '\0'));
    EXPECT_EQ(CharFromCode(255), "\xFF");
    EXPECT_EQ(EndStatus([] { CharFromCode(256); }), 5);
    EXPECT_EQ(EndStatus([] { CharFromCode(-1); }), 5);
}

TEST(ConcatText, LimitIs16366Bytes)
{
    RunEndCatcher catcher;
    Text full(maxTextLength, 'a');
    EXPECT_EQ(ConcatText(full, ""), full);
    EXPECT_EQ(ConcatText("ab", "cd"), "abcd");
    EXPECT_EQ(ConcatText("", ""), "");
    EXPECT_EQ(EndStatus([&] { ConcatText(full, "b"); }), 15);
    // 8183 + 8184 is 16367, one byte past the limit, though each part alone fits.
    EXPECT_EQ(EndStatus([&] { ConcatText(Text(8183, 'a'), Text(8184, 'b')); }), 15);
}

} // namespace
