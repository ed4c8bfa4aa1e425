/*
 * Checks that the parts of a list path are joined byte for byte, and that a path past
 * maxTextLength ends the run with 15.
 */
#include "run/cd_lists.h"

#include <gtest/gtest.h>

#include "run_end.h"

namespace {

TEST(CdListPath, PlainConcatenation)
{
    EXPECT_EQ(CdListPath("C:\\LISTS", 12), "C:\\LISTS\\cd12.lst");
    EXPECT_EQ(CdListPath("C:\\LISTS\\", 1), "C:\\LISTS\\\\cd1.lst");
    EXPECT_EQ(CdListPath("", 7), "\\cd7.lst");
    EXPECT_EQ(CdListPath(" L ", 9999), " L \\cd9999.lst");
}

TEST(CdListPath, TooLongIs15)
{
    RunEndCatcher catcher;
    // "\cd1.lst" adds 8 bytes and just fits; "\cd10.lst" below ends 2 over.
    EXPECT_EQ(EndStatus([] { CdListPath(Text(maxTextLength - 8, 'a'), 1); }), -1);
    EXPECT_EQ(EndStatus([] { CdListPath(Text(maxTextLength - 7, 'a'), 10); }), 15);
}

} // namespace
