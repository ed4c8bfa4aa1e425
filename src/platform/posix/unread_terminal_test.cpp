// The run's handlers on a terminal that nobody reads (a remote login that
// stopped reading, a pane whose reader is gone): SIGCONT's handler must not
// block on it, and while one handler waits on it for room, another signal
// must wait until the run has ended. Each case runs in a child whose
// controlling terminal is a pseudo-terminal of the test's own, filled up
// and never read.

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/console.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/posix/host_calls.h"
#include "platform/process.h"

#include "in_child.h"
#include "pty.h"

namespace {

// Ends the child by SIGKILL, which no mask holds back, after 5 s: a handler
// that blocks shows as that end, at once, instead of at the test's deadline.
void KillAfterFiveSeconds()
{
    sigevent event {};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGKILL;
    timer_t timer {};
    itimerspec when {};
    when.it_value.tv_sec = 5;
    if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0
        || timer_settime(timer, 0, &when, nullptr) != 0)
        _exit(90);
}

// Writes to the terminal until it takes no more, even a while later (the
// pty moves some of what waits to its reader's side as it can).
void Fill(const Pty& pty)
{
    const int writer = open(ptsname(pty.master), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0)
        _exit(91);
    const std::string block(4096, 'x');
    for (int round = 0; round < 1000; ++round) {
        while (write(writer, block.data(), block.size()) > 0) { }
        pollfd writable {writer, POLLOUT, 0};
        if (poll(&writable, 1, 100) == 0)
            return;
    }
    _exit(92);
}

// In a child with every signal at its default: the pty its controlling
// terminal, the run's display and keyboard on it, the run's signals
// caught, the terminal full; then body. Returns the child's wait status.
int OnAFullTerminal(const Pty& pty, void (*body)())
{
    return RunInChild([&]() -> std::string {
               for (int signal = 1; signal < NSIG; ++signal) {
                   if (signal != SIGKILL && signal != SIGSTOP)
                       std::signal(signal, SIG_DFL);
               }
               KillAfterFiveSeconds();
               if (setsid() < 0 || ioctl(pty.slave, TIOCSCTTY, 0) != 0)
                   _exit(93);
               OpenConsoleWithoutDisplay(25, 80);
               StartTerminalDisplay(pty.slave, ConsoleView());
               if (!OpenKeyboard(pty.slave))
                   _exit(94);
               CatchSignals(&breakFlag);
               Fill(pty);
               body();
               _exit(95); // the signal must have ended the child
           })
        .waitStatus;
}

std::string Ending(int waitStatus)
{
    if (WIFSIGNALED(waitStatus))
        return std::string("signal ") + sigabbrev_np(WTERMSIG(waitStatus));
    return "status " + std::to_string(WEXITSTATUS(waitStatus));
}

TEST(UnreadTerminal, SigcontDoesNotBlockAndSigtermStillEndsTheRun)
{
    Pty pty;
    const termios before = pty.Settings();
    const int status = OnAFullTerminal(pty, [] {
        raise(SIGCONT);
        raise(SIGTERM);
    });
    EXPECT_EQ(Ending(status), "signal TERM");
    EXPECT_TRUE(SameSettings(pty.Settings(), before));
}

// The signal that a fake poll sends to the thread as the handler's wait
// for room begins: it comes while the handler runs.
int secondSignal = 0;
int PollWithASecondSignal(pollfd* fds, nfds_t count, int timeout)
{
    if (secondSignal != 0)
        syscall(SYS_tgkill, getpid(), gettid(), secondSignal);
    secondSignal = 0;
    return ::poll(fds, count, timeout);
}

struct SecondSignalCase {
    int first;
    int second;
};

class SecondSignal : public ::testing::TestWithParam<SecondSignalCase> { };

// Pending signals are taken lowest number first: a SIGHUP would end the
// run in place of the SIGTERM that came first, and SIGCONT's handler, before
// SIGVTALRM's default, would take the keyboard again for good.
TEST_P(SecondSignal, ArrivingWhileAHandlerWaitsOnTheFullTerminalItDoesNotTakeOver)
{
    static int first = 0;
    first = GetParam().first;
    secondSignal = GetParam().second;
    Pty pty;
    const termios before = pty.Settings();
    const int status = OnAFullTerminal(pty, [] {
        host.poll.call = PollWithASecondSignal;
        raise(first);
    });
    EXPECT_EQ(Ending(status), std::string("signal ") + sigabbrev_np(first));
    EXPECT_TRUE(SameSettings(pty.Settings(), before));
}

INSTANTIATE_TEST_SUITE_P(Signals, SecondSignal,
                         ::testing::Values(SecondSignalCase {SIGTERM, SIGHUP},
                                           SecondSignalCase {SIGVTALRM, SIGCONT}),
                         [](const auto& param) {
                             return std::string(sigabbrev_np(param.param.first)) + "Then"
                                 + sigabbrev_np(param.param.second);
                         });

} // namespace
