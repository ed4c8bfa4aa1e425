#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <ucontext.h>
#include <unistd.h>

#include "platform/display.h"
#include "platform/host_error.h"
#include "platform/keyboard.h"
#include "platform/posix/ending_signals.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/interrupted.h"

namespace {

constexpr int stopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// Each signal once: fewer than NSIG, whatever the real-time range holds.
constexpr int maxHandled = NSIG;
int handled[maxHandled];
int handledCount = 0;
struct sigaction former[maxHandled];
bool caught[maxHandled] = {};

volatile std::sig_atomic_t* breakTarget = nullptr;

// The handlers run on a stack of the program's own (no heap: a crash may
// have broken it): a stack overflow leaves no room on the program's stack
// for the handler that must still cut the list and restore the terminal.
constexpr std::size_t handlerStackSize = std::size_t {64} << 10;
alignas(std::max_align_t) char handlerStack[handlerStackSize];
stack_t formerStack {};
bool stackSet = false;

bool IsStop(int signal)
{
    return signal == SIGTSTP || signal == SIGTTIN || signal == SIGTTOU;
}

void OnBreak(int)
{
    *breakTarget = 1;
}

void SetDefault(int signal)
{
    struct sigaction byDefault { };
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    host.sigaction(signal, &byDefault, nullptr);
}

// Lets the stop, blocked while its handler runs, take its default action
// now: the process stops here.
void TakeDefaultAction(int signal)
{
    SetDefault(signal);
    host.raise(signal); // it waits ...
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    host.sigprocmask(SIG_UNBLOCK, &set, nullptr); // ... until here
}

// Only async-signal-safe calls: ftruncate, tcgetpgrp, tcsetattr, fcntl,
// write, poll, clock_gettime, sigaction, rt_tgsigqueueinfo, raise.
void OnEnd(int signal, siginfo_t* info, void* context)
{
    if (const int fd = LineInProgressFd(); fd >= 0)
        host.ftruncate(fd, static_cast<off_t>(LineInProgressStart()));
    ReleaseKeyboardFromSignal();
    HandBackTerminalFromSignal();
    SetDefault(signal);
    // The signal goes back to the process as it came (the address of a
    // fault, the sender of a kill) and is taken, by its default action, as
    // the handler returns: at the interrupted instruction, so that a core
    // dump shows the fault itself and not this handler. Nothing else may
    // come between: the mask that returns holds back every other signal of
    // the run (a SIGCONT handler would take the terminal again).
    auto* interrupted = static_cast<ucontext_t*>(context);
    for (int i = 0; i < handledCount; ++i)
        sigaddset(&interrupted->uc_sigmask, handled[i]);
    sigdelset(&interrupted->uc_sigmask, signal);
    if (host.resendToThread(signal, info) != 0 && host.raise(signal) != 0)
        _exit(128 + signal);
}

bool Install(int signal, struct sigaction* formerAction = nullptr);

// As curses programs do: the terminal as the shell wants it while the job is
// stopped, and the run's again when it goes on.
void OnStop(int signal)
{
    int errorBefore = errno;
    ReleaseKeyboardFromSignal();
    HandBackTerminalFromSignal();
    TakeDefaultAction(signal);
    // Continued, or never stopped: the kernel drops a stop sent to a process
    // group that no shell controls (an orphan). Taken again here for that;
    // after a real stop SIGCONT, held back meanwhile, does it once more.
    Install(signal);
    RetakeKeyboardFromSignal();
    ResumeTerminalFromSignal();
    errno = errorBefore;
}

// Only notes it: the display draws the grid again at its next write.
void OnResize(int)
{
    NoteTerminalResizedFromSignal();
}

void OnContinue(int)
{
    int errorBefore = errno;
    RetakeKeyboardFromSignal();
    ResumeTerminalFromSignal();
    errno = errorBefore;
}

// Puts the run's handler on the signal, in one call that also gives what was
// there when formerAction is given; false when the host refuses.
bool Install(int signal, struct sigaction* formerAction)
{
    struct sigaction action { };
    // Each on the handlers' own stack (SA_ONSTACK).
    action.sa_flags = SA_RESTART | SA_ONSTACK;
    if (signal == SIGINT) {
        action.sa_handler = OnBreak;
    } else if (signal == SIGCONT) {
        action.sa_handler = OnContinue;
    } else if (signal == SIGWINCH) {
        action.sa_handler = OnResize;
    } else if (IsStop(signal)) {
        action.sa_handler = OnStop;
    } else {
        action.sa_sigaction = OnEnd;
        action.sa_flags |= SA_SIGINFO;
    }
    // One handler at a time, and the terminal changed with SIGTTOU held
    // back (a job in the background would stop at it).
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < handledCount; ++i)
        sigaddset(&action.sa_mask, handled[i]);
    sigaddset(&action.sa_mask, SIGTTOU);
    return host.sigaction(signal, &action, formerAction) == 0;
}

void ListHandledSignals()
{
    handledCount = 0;
    handled[handledCount++] = SIGINT;
    // A watchdog's SIGABRT ends the run as a SIGTERM does, and a crash of the
    // program's own (SIGSEGV, SIGBUS, ...) must not leave a piece of a line
    // or a raw terminal either.
    ForEachEndingSignal([](int signal) { handled[handledCount++] = signal; });
    for (int signal : stopSignals)
        handled[handledCount++] = signal;
    handled[handledCount++] = SIGCONT;
    handled[handledCount++] = SIGWINCH;
}

} // namespace

namespace {

// A standard descriptor left closed by the caller (romlist >&- 2>&-) would
// be the number the run's next open gets, and the row log on descriptor 2
// would write into a list or into the area file (doc/design.md section 7).
// Returns 0 or the host error of the open.
int OpenClosedStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (host.fcntl(fd, F_GETFD, 0) >= 0 || errno != EBADF)
            continue;
        // The lowest free number is this one, as those below it are open.
        if (MadeAgainWhenInterrupted([] { return host.open("/dev/null", O_RDWR | O_CLOEXEC, 0); })
            < 0)
            return errno;
    }
    return 0;
}

} // namespace

void StartProcess()
{
    // Nothing is safe to show a report on yet: the status alone tells.
    if (int error = OpenClosedStandardDescriptors(); error != 0)
        EndProcess(
            static_cast<int>(ErrorNumberOfHostError(error, HostOperation::open, "/dev/null")));
    struct sigaction ignored { };
    ignored.sa_handler = SIG_IGN;
    sigemptyset(&ignored.sa_mask);
    host.sigaction(SIGPIPE, &ignored, nullptr);
    host.sigaction(SIGXFSZ, &ignored, nullptr);
}

void CatchSignals(volatile std::sig_atomic_t* breakFlag)
{
    ReleaseSignals();
    breakTarget = breakFlag;
    ListHandledSignals();
    stack_t own {};
    own.ss_sp = handlerStack;
    own.ss_size = sizeof handlerStack;
    stackSet = host.sigaltstack(&own, &formerStack) == 0;
    // A signal ignored at start (nohup, a script's background job) stays
    // ignored: its disposition goes back at once. All of them are held back
    // meanwhile, and one that arrives for an ignored signal is discarded as
    // SIG_IGN returns, so the run's handler never meets it.
    sigset_t handledSet;
    sigemptyset(&handledSet);
    for (int i = 0; i < handledCount; ++i)
        sigaddset(&handledSet, handled[i]);
    sigset_t mask;
    host.sigprocmask(SIG_BLOCK, &handledSet, &mask);
    for (int i = 0; i < handledCount; ++i) {
        const int signal = handled[i];
        if (!Install(signal, &former[i]))
            continue;
        if (former[i].sa_handler == SIG_IGN) {
            host.sigaction(signal, &former[i], nullptr);
            continue;
        }
        caught[i] = true;
        sigdelset(&mask, signal);
    }
    // Only now: a signal that waited blocked meets its handler. The caught
    // ones are unblocked whatever mask the caller handed down; every other
    // signal keeps it.
    host.sigprocmask(SIG_SETMASK, &mask, nullptr);
}

void ReleaseSignals()
{
    for (int i = 0; i < handledCount; ++i) {
        if (caught[i])
            host.sigaction(handled[i], &former[i], nullptr);
        caught[i] = false;
    }
    if (stackSet)
        host.sigaltstack(&formerStack, nullptr);
    stackSet = false;
}

void EndHostProcess(int status)
{
    _exit(status);
}

void EndHostProcessBySignal(int signal)
{
    SetDefault(signal);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    host.sigprocmask(SIG_UNBLOCK, &set, nullptr);
    host.raise(signal);
    _exit(128 + signal);
}
