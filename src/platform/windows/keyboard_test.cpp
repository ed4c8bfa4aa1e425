#include "platform/keyboard.h"

#include <vector>
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/windows/host_calls.h"

namespace {

// The console input's mode as a user's console may have it (quick edit
// set, the extended flags not shown), and every mode the keyboard sets on
// it.
constexpr DWORD userMode = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT
    | ENABLE_INSERT_MODE | ENABLE_QUICK_EDIT_MODE;
std::vector<DWORD> modesSet;

TEST(WindowsKeyboard, TheRunsModeTakesQuickEditEchoAndLineEditingOffAndIsHandedBack)
{
    HostCallsKept table;
    modesSet.clear();
    host.GetConsoleMode.call = +[](HANDLE, LPDWORD mode) {
        *mode = userMode;
        return BOOL {TRUE};
    };
    host.SetConsoleMode.call = +[](HANDLE, DWORD mode) {
        modesSet.push_back(mode);
        return BOOL {TRUE};
    };
    const int console = 0x44;
    ASSERT_TRUE(OpenKeyboard(console));
    ASSERT_EQ(modesSet.size(), 1U);
    const DWORD run = modesSet[0];
    // A selection made with the mouse would hold the run's next write to
    // the console; Windows changes quick edit only with the extended flags.
    EXPECT_EQ(run & ENABLE_QUICK_EDIT_MODE, 0U);
    EXPECT_NE(run & ENABLE_EXTENDED_FLAGS, 0U);
    EXPECT_EQ(run & (ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT), 0U);
    // Ctrl+C stays the break key, and what the run does not need is left.
    EXPECT_NE(run & ENABLE_PROCESSED_INPUT, 0U);
    EXPECT_NE(run & ENABLE_INSERT_MODE, 0U);
    ReleaseKeyboard();
    ASSERT_EQ(modesSet.size(), 2U);
    EXPECT_EQ(modesSet[1], userMode);
}

} // namespace
