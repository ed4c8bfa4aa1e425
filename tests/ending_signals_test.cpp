// The ends by a signal: every signal whose default ends the process, sent
// at the moment the digits of a list line have been written and its CR LF
// not yet, with and without a terminal; those whose default dumps core sent
// from outside at that moment; a terminal that nobody reads at the end;
// signals that the caller blocked before exec; and a standard error that
// the caller left non-blocking.
//
// strace delivers the signal, or stops the run for the test to send it, on
// the way out of the n-th write to the list of CD 2, so the moment is fixed
// without timing anything.

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "platform/posix/ending_signals.h"

#include "emulation.h"
#include "faults.h"
#include "pty.h"
#include "tmux.h"

namespace {

// CD 2 gets the lines of areas 1, 3 and 4: its third write is the digit 3,
// the fourth the CR LF after it.
const std::vector<int> areasOnCds = {2, 1, 2, 2, 3};
const std::map<int, std::string> oldLists = {{3, "old three\r\n"}, {4, "above the count\r\n"}};
constexpr int cdInProgress = 2;
constexpr int digitsOfItsSecondLine = 3;

// The system call behind poll(2): 64-bit ARM has only ppoll.
#ifdef SYS_poll
constexpr long pollCall = SYS_poll;
#else
constexpr long pollCall = SYS_ppoll;
#endif

std::string SignalName(int signal)
{
    return std::string("SIG") + sigabbrev_np(signal);
}

// strace delivering the signal at the digits of the second line of CD 2,
// under a core size of 0 (SIGQUIT and SIGXCPU would dump one).
std::vector<std::string> SignalAtTheSecondLine(const FaultLibrary& library, int signal)
{
    std::vector<std::string> prefix = {FindProgram("prlimit"), "--core=0", "--"};
    std::vector<std::string> strace
        = StracePrefix({library.List(cdInProgress)},
                       // By number: strace knows SIGPOLL only as SIGIO.
                       {"pwrite64:signal=" + std::to_string(signal)
                        + ":when=" + std::to_string(digitsOfItsSecondLine)});
    prefix.insert(prefix.end(), strace.begin(), strace.end());
    return prefix;
}

// The lists of the CDs before the one in progress whole, that one with its
// whole lines only (the digits of its second line cut away), the later
// ones and the area file as before the run.
void ExpectCutAtTheSecondLine(const FaultLibrary& library)
{
    for (int cd = 1; cd < cdInProgress; ++cd)
        EXPECT_EQ(EntryState(library.List(cd)), library.FinalList(cd)) << "cd " << cd;
    EXPECT_EQ(EntryState(library.List(cdInProgress)), "1\r\n") << "the list in progress";
    for (int cd = cdInProgress + 1; cd <= library.cdCount + 1; ++cd)
        EXPECT_EQ(EntryState(library.List(cd)), library.before.at(cd)) << "cd " << cd;
    EXPECT_EQ(EntryState(library.areaFile), library.areaBefore) << "the area file";
}

class EndingSignal : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        std::string why;
        if (!StraceUsable(why))
            GTEST_SKIP() << why;
        if (FindProgram("prlimit").empty())
            GTEST_SKIP() << "prlimit is not installed";
    }
};

TEST_P(EndingSignal, WithoutATerminalCutsThePieceOfTheLineAndEndsByTheSignal)
{
    const int signal = GetParam();
    FaultLibrary library(areasOnCds, 3, oldLists);
    RunResult run = RunRomlist(library.root, Wrapped(SignalAtTheSecondLine(library, signal)));
    EXPECT_EQ(run.signal, signal) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(LogRows(WithoutEmulatorNotes(run.err)), ProgressRowRange(1, cdInProgress));
    ExpectCutAtTheSecondLine(library);
}

TEST_P(EndingSignal, InATerminalHandsItBackAndEndsByTheSignal)
{
    SKIP_WITHOUT_TMUX();
    const int signal = GetParam();
    FaultLibrary library(areasOnCds, 3, oldLists);
    TmuxPane pane(80, 25);
    ASSERT_TRUE(pane.ok) << "tmux did not come up";
    std::string command;
    for (const std::string& word : SignalAtTheSecondLine(library, signal))
        command += ShellQuote(word) + " ";
    command += ShellProgram(BuildPath("romlist"));
    WriteBytes(library.root + "/run.sh",
               "stty -g > before.txt\n" + command
                   + "\necho $? > status.txt\nstty -g > after.txt\ntouch ended\n");
    pane.Command("cd " + ShellQuote(library.root) + " && sh run.sh 2> /dev/null; read -r _");
    ASSERT_TRUE(WaitUntil([&] { return PathExists(library.root + "/ended"); }));

    EXPECT_EQ(ReadBytes(library.root + "/status.txt"), std::to_string(128 + signal) + "\n");
    EXPECT_EQ(ReadBytes(library.root + "/after.txt"), ReadBytes(library.root + "/before.txt"));
    EXPECT_EQ(pane.Format("#{cursor_flag}"), "1");
    auto screen = pane.Screen();
    ASSERT_GE(screen.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(screen.begin(), screen.begin() + 2),
              ProgressRowRange(1, cdInProgress));
    ExpectCutAtTheSecondLine(library);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, ::testing::ValuesIn(endingSignals),
                         [](const auto& param) { return std::string(sigabbrev_np(param.param)); });

// The signals whose default dumps core (the run's table), as a watchdog
// (SIGABRT) or a user sends them with kill(2).

// romlist held (strace stops it) as the digits of the second line of CD 2
// have been written, under a core size of 0: a test sends its signal, then
// lets it go on.
std::vector<std::string> HeldAtTheSecondLine(const FaultLibrary& library,
                                             const std::string& traceFile)
{
    std::vector<std::string> prefix = {FindProgram("prlimit"), "--core=0", "--"};
    std::vector<std::string> hold
        = HoldPrefixAt(library.List(cdInProgress), "pwrite64", digitsOfItsSecondLine, traceFile);
    prefix.insert(prefix.end(), hold.begin(), hold.end());
    return prefix;
}

class CoreDumpSignal : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        SKIP_UNLESS(HoldUsable);
        if (FindProgram("prlimit").empty())
            GTEST_SKIP() << "prlimit is not installed";
    }
};

TEST_P(CoreDumpSignal, SentFromOutsideItCutsThePieceOfTheLineAndEndsByTheSignal)
{
    const int signal = GetParam();
    if (IsFaultSignal(signal))
        SKIP_UNDER_EMULATOR(needsFaultSignals);
    FaultLibrary library(areasOnCds, 3, oldLists);
    const std::string trace = library.root + "/trace";
    StartedProgram started = StartRomlist(library.root, HeldAtTheSecondLine(library, trace));
    if (!WaitHeld(started.pid, trace)) {
        const std::string hold = DescribeHold(started.pid, trace);
        KillRun(started);
        FAIL() << "the run was not held at the second line of CD 2: " << hold;
    }
    ASSERT_EQ(kill(started.pid, signal), 0);
    ReleaseHeld(started.pid);
    RunResult run = FinishRun(started);

    EXPECT_EQ(run.signal, signal) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(LogRows(WithoutEmulatorNotes(run.err)), ProgressRowRange(1, cdInProgress));
    ExpectCutAtTheSecondLine(library);
}

INSTANTIATE_TEST_SUITE_P(Signals, CoreDumpSignal, ::testing::ValuesIn(coreDumpSignals),
                         [](const auto& param) { return std::string(sigabbrev_np(param.param)); });

// Waits for the child to end, up to the deadline: false when it is still
// there then (it is left running for the caller to end).
bool EndedWithin(pid_t pid, std::chrono::milliseconds deadline, int& waitStatus)
{
    const auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        pid_t ended = waitpid(pid, &waitStatus, WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR))
            return ended == pid;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Writes filler to the terminal from the test's side until the terminal
// takes no more, even a while later (the pty moves some of what waits to its
// reader's side as it can).
void FillTerminal(int fd, char filler)
{
    const std::string block(4096, filler);
    for (int round = 0; round < 1000; ++round) {
        while (write(fd, block.data(), block.size()) > 0) { }
        ASSERT_EQ(errno, EAGAIN);
        pollfd writable {fd, POLLOUT, 0};
        if (poll(&writable, 1, 100) == 0)
            return;
    }
    FAIL() << "the terminal kept taking more";
}

// Everything the master holds, read until the slave side is closed by all.
std::string ReadToTheEnd(int master)
{
    std::string out;
    char buffer[65536];
    for (;;) {
        // A bound only for a broken test: once every slave is closed, the
        // rest comes at once and then the end.
        pollfd readable {master, POLLIN, 0};
        if (poll(&readable, 1, 10000) <= 0)
            break;
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

// A terminal that takes nothing (a remote login that stopped reading, a pane
// whose reader is gone) must not keep a run alive past SIGTERM; one with
// room gets the handler's bytes whole. Either way the settings are put back
// and the list is cut. The test's own filler on the terminal tells where
// the run's display ends and the handler's bytes begin.
TEST(UnreadTerminal, SigtermEndsTheRunWithoutWaitingForIt)
{
    SKIP_UNLESS(HoldUsable);
    if (FindProgram("prlimit").empty())
        GTEST_SKIP() << "prlimit is not installed";
    constexpr char filler = 'x'; // no byte of the display's
    for (bool full : {true, false}) {
        SCOPED_TRACE(full ? "the terminal full" : "the terminal with room");
        FaultLibrary library(areasOnCds, 3, oldLists);
        const std::string trace = library.root + "/trace";
        Pty pty;
        const termios before = pty.Settings();
        std::vector<std::string> argv = HeldAtTheSecondLine(library, trace);
        for (const std::string& word : Emulated({BuildPath("romlist")}))
            argv.push_back(word);
        const pid_t pid = StartOnPty(pty, argv, library.root,
                                     {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8", "TERM=xterm"}, false);
        ASSERT_GT(pid, 0);
        int waitStatus = 0;
        auto end = [&] {
            kill(pid, SIGKILL);
            waitpid(pid, &waitStatus, 0);
        };
        if (!WaitHeld(pid, trace)) {
            const std::string hold = DescribeHold(pid, trace);
            end();
            FAIL() << "the run was not held at the second line of CD 2: " << hold;
        }
        // The run took the keyboard: the settings found after the end are
        // the handler's doing.
        EXPECT_FALSE(SameSettings(pty.Settings(), before));
        int writer = open(ptsname(pty.master), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        if (full)
            FillTerminal(writer, filler);
        else
            ASSERT_EQ(write(writer, &filler, 1), 1);
        ASSERT_EQ(kill(pid, SIGTERM), 0);
        ReleaseHeld(pid);
        if (!EndedWithin(pid, std::chrono::seconds(2), waitStatus)) {
            end();
            FAIL() << "the run was still there 2 s after SIGTERM";
        }

        ASSERT_TRUE(WIFSIGNALED(waitStatus)) << "status " << waitStatus;
        EXPECT_EQ(WTERMSIG(waitStatus), SIGTERM);
        EXPECT_TRUE(SameSettings(pty.Settings(), before));
        ExpectCutAtTheSecondLine(library);
        close(writer);
        close(pty.slave);
        pty.slave = -1;
        const std::string out = ReadToTheEnd(pty.master);
        const std::size_t fillerEnd = out.find_last_of(filler);
        ASSERT_NE(fillerEnd, std::string::npos);
        const std::string handlers = out.substr(fillerEnd + 1);
        // Whatever the handler got onto the terminal starts with CAN; with
        // room it got it all there, the cursor shown.
        if (full)
            EXPECT_TRUE(handlers.empty() || handlers[0] == '\x18') << handlers;
        else
            EXPECT_TRUE(handlers.starts_with("\x18") && handlers.ends_with("\x1b[?25h"))
                << handlers;
    }
}

// A launcher that blocks SIGINT and SIGTERM before it starts romlist.
std::vector<std::string> Blocking()
{
    return {
        FindProgram("perl"), "-MPOSIX", "-e",
        "sigprocmask(SIG_BLOCK, POSIX::SigSet->new(SIGINT, SIGTERM)) or die; exec @ARGV or die"};
}

TEST(BlockedByTheCaller, SigtermAndSigintStillEndTheRun)
{
    std::string why;
    if (!StraceUsable(why))
        GTEST_SKIP() << why;
    if (FindProgram("perl").empty() || FindProgram("prlimit").empty())
        GTEST_SKIP() << "perl or prlimit is not installed";
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(SignalName(signal));
        FaultLibrary library(areasOnCds, 3, oldLists);
        std::vector<std::string> prefix = SignalAtTheSecondLine(library, signal);
        for (const std::string& word : Blocking())
            prefix.push_back(word);
        RunResult run = RunRomlist(library.root, Wrapped(prefix));
        EXPECT_EQ(run.signal, signal) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(LogRows(run.err), ProgressRowRange(1, cdInProgress));
        if (signal == SIGTERM) {
            ExpectCutAtTheSecondLine(library);
        } else {
            // The break key acts at the next row: the list in progress is
            // finished first, the next one never opened.
            for (int cd = 1; cd <= cdInProgress; ++cd)
                EXPECT_EQ(EntryState(library.List(cd)), library.FinalList(cd)) << "cd " << cd;
            for (int cd = cdInProgress + 1; cd <= library.cdCount + 1; ++cd)
                EXPECT_EQ(EntryState(library.List(cd)), library.before.at(cd)) << "cd " << cd;
            EXPECT_EQ(EntryState(library.areaFile), library.areaBefore);
        }
    }
}

// Whether the run comes to wait for its full standard error. Under the
// emulator /proc shows the emulator's own system calls, not the run's: there
// the pipe, seen from its read end, has less room left than one write of
// PIPE_BUF bytes while the run sleeps.
bool WaitOnTheFullPipe(const StartedProgram& run)
{
    if (!UnderEmulator())
        return WaitInSystemCall(run.pid, pollCall);
    const int capacity = fcntl(run.errFd, F_GETPIPE_SZ);
    return WaitUntil([&] {
        int waiting = 0;
        return ioctl(run.errFd, FIONREAD, &waiting) == 0 && waiting > capacity - PIPE_BUF
            && ProcessState(run.pid) == 'S';
    });
}

TEST(NonBlockingStandardError, EveryRowArrivesThoughThePipeIsFull)
{
    if (FindProgram("perl").empty())
        GTEST_SKIP() << "perl is not installed";
    FaultLibrary library({1, 2, 3}, 9999);
    RunOptions options;
    options.cwd = library.root;
    options.prefix
        = {FindProgram("perl"), "-MFcntl", "-e",
           "fcntl(STDERR, F_SETFL, fcntl(STDERR, F_GETFL, 0) | O_NONBLOCK) or die; exec @ARGV"};
    StartedProgram run = StartProgram({BuildPath("romlist")}, options);
    // Nothing is read until the run waits for the full pipe: 9,999 rows are
    // far more than a pipe holds.
    EXPECT_TRUE(WaitOnTheFullPipe(run));
    ExpectFinished(library, FinishRun(run), "a non-blocking standard error");
}

} // namespace
