// When the suites were built for another machine (scripts/cross-test), they
// and the programs they start run under qemu-user. This file offers the
// emulator that starts the built programs, and the skip for the tests that
// need what qemu-user cannot give.
#pragma once

#include <csignal>
#include <istream>
#include <string>
#include <sys/types.h>
#include <vector>

#include <gtest/gtest.h>

// The emulator command that runs the build's own programs ("qemu-arm -L
// /usr/arm-linux-gnueabihf"), as words: the build's ROMLIST_EMULATOR, which
// CMakeLists.txt takes from the cross toolchain; empty on a native build.
const std::vector<std::string>& EmulatorPrefix();

bool UnderEmulator();

// argv (argv[0] a program of the build) as it must be executed directly
// (execve, no PATH search): behind the emulator's full path on a cross
// build, unchanged on a native one.
std::vector<std::string> Emulated(const std::vector<std::string>& argv);

// The arguments of a process, each ended by a NUL byte, from its
// /proc/PID/cmdline opened as cmdline; empty when the process has ended
// since the open.
std::string ProcessArguments(std::istream& cmdline);

// Whether the process runs the program of the build (its full path), itself
// or, on a cross build, under the emulator.
bool RunsProgram(pid_t pid, const std::string& program);

// Standard error without the lines that the emulator adds itself (its note
// on a target signal that dumps core).
std::string WithoutEmulatorNotes(const std::string& err);

// What qemu-user cannot give, each need said once, for SKIP_UNDER_EMULATOR.
inline constexpr char needsOwnMemoryCalls[]
    = "the memory calls refused would be the emulator's own, and it hangs on them";

// A SIGSEGV, SIGBUS, SIGILL or SIGFPE that reaches qemu-user is taken for a
// fault of the emulator's own (it dies of it, never passing it on), and so
// is the stack overflow of the program it runs.
inline constexpr char needsFaultSignals[]
    = "a fault signal sent to the program (SIGSEGV, SIGBUS, SIGILL, SIGFPE) or its stack "
      "overflow is taken for a fault of the emulator's own";
// The emulator opens files of its own for the program it starts.
inline constexpr char needsOwnOpens[] = "the emulator makes opens of its own for the program";

// Whether qemu-user takes the signal for a fault of its own.
inline bool IsFaultSignal(int signal)
{
    return signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE;
}

// The reason a test gives when it skips under the emulator; needs tells
// what qemu-user cannot give.
std::string LeftToNativeRuns(const std::string& needs);

// Skips the test under the emulator, with LeftToNativeRuns(needs).
#define SKIP_UNDER_EMULATOR(needs)                                                                 \
    do {                                                                                           \
        if (UnderEmulator())                                                                       \
            GTEST_SKIP() << LeftToNativeRuns(needs);                                               \
    } while (false)
