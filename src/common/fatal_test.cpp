#include "common/fatal.h"

#include <gtest/gtest.h>

namespace {

TEST(MapOsError, WholeTable)
{
    static constexpr int expected[34]
        = {51, 75, 53, 76, 67, 75, 51, 241, 7,  241, 241, 51, 51, 51, 68, 68, 75,
           74, 53, 70, 68, 71, 51, 72, 51,  72, 72,  72,  27, 72, 72, 57, 70, 70};
    for (int code = 0; code < 34; ++code)
        EXPECT_EQ(MapOsError(static_cast<DosCode>(code)), ErrorNumber {expected[code]})
            << "code " << code;
    for (int code : {34, 39, 80, 255, 1000})
        EXPECT_EQ(MapOsError(static_cast<DosCode>(code)), ErrorNumber {75}) << "code " << code;
}

TEST(PendingError, KeptWhilePendingAndTakenOnce)
{
    pendingError = ErrorNumber::none;
    SetPendingError(ErrorNumber {6});
    SetPendingError(ErrorNumber {11});
    EXPECT_EQ(pendingError, ErrorNumber {6});
    EXPECT_EQ(TakePendingError(), ErrorNumber {6});
    EXPECT_EQ(TakePendingError(), ErrorNumber::none);
}

TEST(ErrorLocation, ModuleTimes65536PlusPosition)
{
    EXPECT_EQ(ErrorLocation(1, 100), 65636u);
    EXPECT_EQ(ErrorLocation(0, 16), 16u);
}

} // namespace
