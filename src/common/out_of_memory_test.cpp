#include "common/out_of_memory.h"

#include <gtest/gtest.h>
#include <new>

#include "run_end.h"

namespace {

// The handler that a failed operator new calls ends the run as error 7 at
// the step in progress. (End to end, tests/out_of_memory_test.cpp refuses
// the process's memory for real.)
TEST(CatchOutOfMemory, TheNewHandlerEndsTheRunWithErrorSevenAtTheCurrentStep)
{
    const std::new_handler former = std::get_new_handler();
    RunEndCatcher catcher;
    CatchOutOfMemory();
    const std::new_handler handler = std::get_new_handler();
    std::set_new_handler(former);
    ASSERT_NE(handler, nullptr);
    currentStep = ErrorLocation(areaModule, 32);
    EXPECT_EQ(EndStatus(handler), static_cast<int>(ErrorNumber::outOfMemory));
    EXPECT_EQ(RowText(1), "");
    EXPECT_EQ(RowText(2), "Error 7 at pgm-ctr: 65568");
}

} // namespace
