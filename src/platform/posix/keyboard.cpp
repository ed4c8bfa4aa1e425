#include "platform/keyboard.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <termios.h>
#include <unistd.h>

#include "platform/posix/host_calls.h"

namespace {

// The terminal watched (-1: none) and whether its settings are ours now.
volatile std::sig_atomic_t keyboardFd = -1;
volatile std::sig_atomic_t taken = 0;
// The settings found when the keyboard was taken, restored at the end.
termios saved {};

// A process outside the terminal's foreground that changes the settings or
// flushes the input gets SIGTTOU, which would stop it; blocked, the change
// is made.
struct TtouBlocked {
    sigset_t old;
    TtouBlocked()
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTTOU);
        host.sigprocmask(SIG_BLOCK, &set, &old);
    }
    ~TtouBlocked() { host.sigprocmask(SIG_SETMASK, &old, nullptr); }
    TtouBlocked(const TtouBlocked&) = delete;
    TtouBlocked& operator=(const TtouBlocked&) = delete;
};

termios RunSettings(termios settings)
{
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON);
    settings.c_lflag |= ISIG;
    // Ctrl+S would hold the display's next write and so the job; on the PC
    // the program wrote to display memory and the key did nothing.
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON);
    settings.c_cc[VSUSP] = _POSIX_VDISABLE;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return settings;
}

// Reads the settings to restore and applies the run's; only tcgetattr and
// tcsetattr, so the SIGCONT handler can take the keyboard too. The caller
// holds SIGTTOU back.
bool Take(int fd)
{
    termios found {};
    if (host.tcgetattr(fd, &found) != 0)
        return false;
    saved = found;
    // The handlers read saved once they see taken.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    taken = 1;
    termios settings = RunSettings(found);
    if (host.tcsetattr(fd, TCSANOW, &settings) != 0) {
        taken = 0;
        return false;
    }
    return true;
}

// The caller holds SIGTTOU back.
void Restore()
{
    if (taken && !OutsideForeground(keyboardFd))
        host.tcsetattr(keyboardFd, TCSANOW, &saved);
    taken = 0;
}

} // namespace

bool OutsideForeground(int fd)
{
    int errorBefore = errno;
    pid_t foreground = host.tcgetpgrp(fd);
    errno = errorBefore;
    return foreground > 0 && foreground != host.getpgrp();
}

bool OpenKeyboard(int fd)
{
    ReleaseKeyboard();
    keyboardFd = fd;
    pid_t foreground = host.tcgetpgrp(fd);
    if (foreground < 0 || foreground != host.getpgrp())
        return false;
    TtouBlocked blocked;
    return Take(fd);
}

bool TakeKeyboard(int fd)
{
    ReleaseKeyboard();
    keyboardFd = fd;
    TtouBlocked blocked;
    return Take(fd);
}

void ReleaseKeyboard()
{
    if (keyboardFd < 0)
        return;
    {
        TtouBlocked blocked;
        Restore();
    }
    keyboardFd = -1;
}

void FlushTypeAhead()
{
    if (!taken)
        return;
    TtouBlocked blocked;
    host.tcflush(keyboardFd, TCIFLUSH);
}

// The handlers run with SIGTTOU blocked.

void ReleaseKeyboardFromSignal()
{
    if (keyboardFd >= 0)
        Restore();
}

void RetakeKeyboardFromSignal()
{
    const int fd = keyboardFd;
    if (fd < 0)
        return;
    int errorBefore = errno;
    pid_t foreground = host.tcgetpgrp(fd);
    if (foreground < 0 || foreground != host.getpgrp()) {
        // The job went on in the background: whoever holds the foreground
        // has set the terminal up as it wants it.
        taken = 0;
    } else if (taken) {
        // A SIGSTOP, which no handler sees, left the settings saved as they
        // were; whatever was done to the terminal meanwhile is undone.
        termios settings = RunSettings(saved);
        host.tcsetattr(fd, TCSANOW, &settings);
    } else {
        Take(fd);
    }
    errno = errorBefore;
}
