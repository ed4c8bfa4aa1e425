#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "platform/display.h"
#include "platform/host_error.h"
#include "platform/keyboard.h"

void (*processEndHook)(int status, int signal) = nullptr;

namespace {

constexpr int caughtSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int caughtCount = sizeof caughtSignals / sizeof caughtSignals[0];

struct sigaction former[caughtCount];
bool caught[caughtCount] = {};

volatile std::sig_atomic_t* breakTarget = nullptr;

void OnBreak(int)
{
    *breakTarget = 1;
}

// Only async-signal-safe calls: tcsetattr, write, sigaction, sigprocmask,
// raise.
void OnEnd(int signal)
{
    ReleaseKeyboardFromSignal();
    ShowCursorFromSignal();
    struct sigaction byDefault { };
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signal, &byDefault, nullptr);
    raise(signal); // blocked while its handler runs: it waits ...
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr); // ... until here, and ends the process
    _exit(128 + signal);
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
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest free number is this one, as those below it are open.
        int opened;
        do {
            opened = open("/dev/null", O_RDWR | O_CLOEXEC);
        } while (opened < 0 && errno == EINTR);
        if (opened < 0)
            return errno;
    }
    return 0;
}

} // namespace

void StartProcess()
{
    // Nothing is safe to show a report on yet: the status alone tells.
    if (int error = OpenClosedStandardDescriptors(); error != 0)
        EndProcess(ErrorNumberOfHostError(error, HostOperation::open, "/dev/null"));
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

void CatchSignals(volatile std::sig_atomic_t* breakFlag)
{
    ReleaseSignals();
    breakTarget = breakFlag;
    for (int i = 0; i < caughtCount; ++i) {
        int signal = caughtSignals[i];
        struct sigaction action { };
        action.sa_handler = signal == SIGINT ? OnBreak : OnEnd;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        // The terminal is restored with SIGTTOU held back, and one end at a
        // time.
        sigaddset(&action.sa_mask, SIGTTOU);
        for (int other : caughtSignals) {
            if (other != SIGINT)
                sigaddset(&action.sa_mask, other);
        }
        if (sigaction(signal, nullptr, &former[i]) != 0)
            continue;
        if (former[i].sa_handler == SIG_IGN)
            continue;
        caught[i] = sigaction(signal, &action, nullptr) == 0;
    }
}

void ReleaseSignals()
{
    for (int i = 0; i < caughtCount; ++i) {
        if (caught[i])
            sigaction(caughtSignals[i], &former[i], nullptr);
        caught[i] = false;
    }
}

void EndProcess(int status)
{
    if (processEndHook != nullptr)
        processEndHook(status, 0);
    _exit(status);
}

void EndProcessBySignal(int signal)
{
    if (processEndHook != nullptr)
        processEndHook(0, signal);
    std::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    _exit(128 + signal);
}
