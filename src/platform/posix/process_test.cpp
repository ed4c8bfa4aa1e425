#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "common/console.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/posix/ending_signals.h"

#include "emulation.h"
#include "files.h"
#include "in_child.h"
#include "pty.h"
#include "temp_dir.h"

namespace {

// Runs body in a child process and returns its wait status. The child starts
// with every signal at its default, which the tests expect: a background job
// of a script starts with SIGINT and SIGQUIT ignored, nohup with SIGHUP
// ignored, and CatchSignals rightly keeps an ignored signal ignored.
int InChild(const std::function<void()>& body)
{
    return RunInChild([&] {
               for (int signal = 1; signal < NSIG; ++signal) {
                   if (signal != SIGKILL && signal != SIGSTOP)
                       std::signal(signal, SIG_DFL);
               }
               body();
               return std::string();
           })
        .waitStatus;
}

// Whether the signal, raised with its default action, ends a process here
// at all: qemu-user keeps the target's last real-time signals for itself.
bool Delivered(int signal)
{
    int status = InChild([signal] {
        raise(signal);
        _exit(4);
    });
    return WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

class EndingSignal : public ::testing::TestWithParam<int> { };

TEST_P(EndingSignal, RestoresTheTerminalThenTakesTheDefaultAction)
{
    const int signal = GetParam();
    if (!Delivered(signal))
        GTEST_SKIP() << "signal " << signal << " is never delivered on this machine (qemu-user "
                     << "keeps the last real-time signals for itself)";
    Pty pty;
    termios before {};
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
    int status = InChild([&] {
        OpenConsoleWithoutDisplay(25, 80);
        StartTerminalDisplay(pty.slave, ConsoleView());
        if (!TakeKeyboard(pty.slave))
            _exit(3);
        CatchSignals(&breakFlag);
        raise(signal);
        _exit(4); // the signal must have ended the process
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    termios after {};
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_TRUE(SameSettings(before, after));
    // What the display's start wrote (the cursor hidden), then the
    // handler's bytes: CAN, which ends a sequence the signal may have cut
    // off, the colours reset and the cursor shown.
    std::string out = pty.Output();
    const std::size_t handed = out.find('\x18');
    ASSERT_NE(handed, std::string::npos) << out;
    EXPECT_NE(out.substr(0, handed).find("\x1b[?25l"), std::string::npos);
    EXPECT_EQ(out.substr(handed), "\x18\x1b[0m\x1b[?25h");
}

// Every signal whose default ends the process, as the run's own table has
// them: the real-time ones and those whose default dumps core among them.
std::vector<int> EndingSignals()
{
    std::vector<int> signals;
    ForEachEndingSignal([&](int signal) { signals.push_back(signal); });
    return signals;
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, ::testing::ValuesIn(EndingSignals()),
                         [](const auto& param) {
                             const char* name = sigabbrev_np(param.param);
                             return name != nullptr ? std::string(name)
                                                    : "RT" + std::to_string(param.param);
                         });

TEST(RunSignals, BlockedByTheCallerItIsUnblockedAndEndsTheRun)
{
    int status = InChild([] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGINT);
        sigprocmask(SIG_BLOCK, &set, nullptr);
        raise(SIGINT); // both wait, blocked, as they would after an exec
        raise(SIGTERM);
        breakFlag = 0;
        CatchSignals(&breakFlag);
        _exit(breakFlag == 1 ? 8 : 9);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST(RunSignals, CutsTheLineInProgressBackToItsStart)
{
    TempDir dir;
    const std::string list = dir / "cd2.lst";
    for (bool marked : {true, false}) {
        SCOPED_TRACE(marked);
        WriteBytes(list, "1\r\n3");
        int status = InChild([&] {
            int fd = open(list.c_str(), O_WRONLY);
            CatchSignals(&breakFlag);
            MarkLineInProgress(fd, 3);
            if (!marked)
                ClearLineInProgress();
            raise(SIGTERM);
            _exit(10);
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(ReadBytes(list), marked ? "1\r\n" : "1\r\n3");
    }
}

// Calls itself until the stack is gone (frame keeps each call's frame
// large and the call no tail call); endless is never cleared.
volatile bool endless = true;
[[gnu::noinline]] int Deeper(int depth)
{
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (!endless)
        return frame[0];
    return Deeper(depth + 1) + frame[0];
}

TEST(RunSignals, AStackOverflowIsHandledOnTheHandlersOwnStack)
{
    SKIP_UNDER_EMULATOR(needsFaultSignals);
    // The kernel finds no room on the program's stack for the handler of the
    // fault: only on a stack of its own can it cut the line in progress.
    TempDir dir;
    const std::string list = dir / "cd2.lst";
    WriteBytes(list, "1\r\n3");
    int status = InChild([&] {
        // A stack that cannot grow without bound, whatever ulimit -s says.
        rlimit stack {};
        getrlimit(RLIMIT_STACK, &stack);
        stack.rlim_cur = std::min<rlim_t>(stack.rlim_cur, rlim_t {8} << 20);
        setrlimit(RLIMIT_STACK, &stack);
        int fd = open(list.c_str(), O_WRONLY);
        CatchSignals(&breakFlag);
        MarkLineInProgress(fd, 3);
        _exit(Deeper(0));
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_EQ(ReadBytes(list), "1\r\n");
}

TEST(BreakSignal, OnlySetsTheBreakFlag)
{
    int status = InChild([] {
        breakFlag = 0;
        CatchSignals(&breakFlag);
        raise(SIGINT);
        if (breakFlag != 1)
            _exit(5);
        ReleaseSignals();
        _exit(0);
    });
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(BreakSignal, ASignalIgnoredAtStartStaysIgnored)
{
    int status = InChild([] {
        std::signal(SIGHUP, SIG_IGN);
        std::signal(SIGINT, SIG_IGN);
        breakFlag = 0;
        CatchSignals(&breakFlag);
        raise(SIGHUP);
        raise(SIGINT);
        _exit(breakFlag == 0 ? 0 : 6);
    });
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The caller's own handlers, which the run's would replace: its SIGTERM
// handler would end the process, its SIGINT handler only set the break flag.
volatile std::sig_atomic_t formerHandlerRan = 0;
void FormerHandler(int signal)
{
    formerHandlerRan = formerHandlerRan | (signal == SIGTERM ? 1 : 2);
}

TEST(BreakSignal, ReleaseGivesBackTheFormerDispositions)
{
    int status = InChild([] {
        std::signal(SIGTERM, FormerHandler);
        std::signal(SIGINT, FormerHandler);
        std::signal(SIGHUP, SIG_DFL);
        breakFlag = 0;
        CatchSignals(&breakFlag);
        ReleaseSignals();
        ReleaseSignals(); // the second gives back nothing of the run's
        raise(SIGTERM);
        raise(SIGINT);
        struct sigaction hangUp { };
        sigaction(SIGHUP, nullptr, &hangUp);
        if (breakFlag != 0)
            _exit(7);
        if (formerHandlerRan != 3)
            _exit(8);
        _exit(hangUp.sa_handler == SIG_DFL ? 0 : 9);
    });
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(EndProcessBySignal, EndsBySigintEvenWhileItIsCaught)
{
    int status = InChild([] {
        CatchSignals(&breakFlag);
        EndProcessBySignal(SIGINT);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
}

TEST(EndProcess, EndsWithTheStatus)
{
    int status = InChild([] { EndProcess(53); });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 53);
}

} // namespace
