// An ending signal goes back to the process as it came: the handler sends
// it again to its thread with the siginfo the sender gave
// (rt_tgsigqueueinfo), so that the caller and a core dump see who sent it,
// never the process itself raising it. Seen two ways: through the
// host-call table, which tells which call is made with which siginfo; and
// with the real calls, the signal that finally ends the process caught by
// ptrace at its delivery, where its siginfo shows.

#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/console.h"
#include "platform/posix/ending_signals.h"
#include "platform/posix/host_calls.h"
#include "platform/process.h"

#include "emulation.h"
#include "in_child.h"

namespace {

// The value the sender puts in its siginfo.
constexpr int sendersValue = 4242;

std::string Name(int signal)
{
    const char* name = sigabbrev_np(signal);
    return name != nullptr ? std::string("SIG") + name
                           : "real-time signal " + std::to_string(signal);
}

std::string resent;

// What a siginfo says of its sender: how it was sent, by whom, with what.
std::string Sender(const siginfo_t& info)
{
    return "code " + std::to_string(info.si_code) + " pid " + std::to_string(info.si_pid)
        + " value " + std::to_string(info.si_value.sival_int);
}

std::vector<int> SignalsOfTheHandler()
{
    std::vector<int> signals(std::begin(coreDumpSignals), std::end(coreDumpSignals));
    signals.push_back(SIGTERM);
    signals.push_back(SIGRTMIN);
    return signals;
}

TEST(ResentSignal, TheHandlerSendsItAgainWithTheSendersSiginfo)
{
    for (const int signal : SignalsOfTheHandler()) {
        SCOPED_TRACE(Name(signal));
        const ChildEnd end = RunInChild([signal] {
            CatchSignals(&breakFlag);
            resent.clear();
            host.resendToThread.call = [](int sent, siginfo_t* info) {
                resent += "resend " + Name(sent) + ", " + Sender(*info) + "; ";
                return 0;
            };
            host.raise.call = [](int sent) {
                resent += "raise " + Name(sent) + "; ";
                return 0;
            };
            sigval value {};
            value.sival_int = sendersValue;
            // Taken before sigqueue returns: the signal is the process's own.
            sigqueue(getpid(), signal, value);
            return resent + "sender pid " + std::to_string(getpid());
        });
        const std::string sender = end.answer.substr(end.answer.rfind(' ') + 1);
        EXPECT_EQ(end.answer,
                  "resend " + Name(signal) + ", code " + std::to_string(SI_QUEUE) + " pid " + sender
                      + " value " + std::to_string(sendersValue) + "; sender pid " + sender);
    }
}

// A child that lets its parent trace it and waits, the run's signals
// caught; -1 when it did not come that far (100 in status: ptrace is not
// allowed here).
pid_t StartTraced(int& status)
{
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        for (int each = 1; each < NSIG; ++each) {
            if (each != SIGKILL && each != SIGSTOP)
                std::signal(each, SIG_DFL);
        }
        const rlimit noCore {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(100);
        CatchSignals(&breakFlag);
        (void)!write(ready[1], "r", 1);
        for (;;)
            pause();
    }
    close(ready[1]);
    char byte = 0;
    const bool started = child > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (child > 0 && !started) {
        waitpid(child, &status, 0);
        return -1;
    }
    return child;
}

// Sends the signal with the sender's value and lets every delivery go on,
// each as "SIGNAL code C pid P value V" of its siginfo, until the child
// ends (status). A child that is not where it should be is killed, never
// left behind stopped.
std::vector<std::string> Deliveries(pid_t child, int signal, int& status)
{
    sigval value {};
    value.sival_int = sendersValue;
    std::vector<std::string> deliveries;
    bool followed = sigqueue(child, signal, value) == 0;
    while (followed && waitpid(child, &status, 0) == child && WIFSTOPPED(status)) {
        siginfo_t info {};
        followed = ptrace(PTRACE_GETSIGINFO, child, nullptr, &info) == 0 && deliveries.size() < 4
            && ptrace(PTRACE_CONT, child, nullptr, WSTOPSIG(status)) == 0;
        deliveries.push_back(Name(WSTOPSIG(status)) + " " + Sender(info));
    }
    if (!followed) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    return deliveries;
}

// The parent sends the signal with sigqueue and a value; the child, traced,
// stops at each delivery, where the parent reads the siginfo. The second
// delivery is the handler's resend: it must still name the parent.
TEST(ResentSignal, TheSignalThatEndsTheProcessNamesItsSender)
{
    SKIP_UNDER_EMULATOR(needsFaultSignals);
    for (const int signal : {SIGABRT, SIGSEGV, SIGTERM}) {
        SCOPED_TRACE(Name(signal));
        int status = 0;
        const pid_t child = StartTraced(status);
        if (child < 0 && WIFEXITED(status) && WEXITSTATUS(status) == 100)
            GTEST_SKIP() << "ptrace is not allowed here";
        ASSERT_GT(child, 0) << "the child did not start: status " << status;
        const std::vector<std::string> deliveries = Deliveries(child, signal, status);
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), signal);
        const std::string sent = Name(signal) + " code " + std::to_string(SI_QUEUE) + " pid "
            + std::to_string(getpid()) + " value " + std::to_string(sendersValue);
        EXPECT_EQ(deliveries, (std::vector<std::string> {sent, sent}));
    }
}

} // namespace
