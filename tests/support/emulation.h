// When the suites were built for another machine (scripts/cross-test), they
// and the programs they start run under qemu-user. This file offers the
// emulator that starts the built programs, and the skip for the tests that
// need what qemu-user cannot give.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

// The emulator command that runs the build's own programs ("qemu-arm -L
// /usr/arm-linux-gnueabihf"), as words: the build's ROMLIST_EMULATOR, which
// CMakeLists.txt takes from the cross toolchain; empty on a native build.
const std::vector<std::string>& EmulatorPrefix();

bool UnderEmulator();

// Skips the test under the emulator; needs tells why qemu-user cannot give
// what the test needs, and is printed with the skip.
#define SKIP_UNDER_EMULATOR(needs)                                                                 \
    do {                                                                                           \
        if (UnderEmulator())                                                                       \
            GTEST_SKIP() << "left to native runs: under qemu-user " << (needs);                    \
    } while (false)
