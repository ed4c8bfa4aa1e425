#include "platform/keyboard.h"

#include <atomic>
#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace {

int keyboardFd = -1;
termios saved {};
volatile std::sig_atomic_t taken = 0;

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
        sigprocmask(SIG_BLOCK, &set, &old);
    }
    ~TtouBlocked() { sigprocmask(SIG_SETMASK, &old, nullptr); }
    TtouBlocked(const TtouBlocked&) = delete;
    TtouBlocked& operator=(const TtouBlocked&) = delete;
};

} // namespace

bool OpenKeyboard(int fd)
{
    pid_t foreground = tcgetpgrp(fd);
    if (foreground < 0 || foreground != getpgrp())
        return false;
    return TakeKeyboard(fd);
}

bool TakeKeyboard(int fd)
{
    ReleaseKeyboard();
    termios settings {};
    if (tcgetattr(fd, &settings) != 0)
        return false;
    saved = settings;
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON);
    settings.c_lflag |= ISIG;
    // Ctrl+S would hold the display's next write and so the job; on the PC
    // the program wrote to display memory and the key did nothing.
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON);
    settings.c_cc[VSUSP] = _POSIX_VDISABLE;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    keyboardFd = fd;
    // The handlers read fd and settings once they see taken.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    taken = 1;
    TtouBlocked blocked;
    if (tcsetattr(fd, TCSANOW, &settings) != 0) {
        taken = 0;
        keyboardFd = -1;
        return false;
    }
    return true;
}

void ReleaseKeyboard()
{
    if (!taken)
        return;
    TtouBlocked blocked;
    tcsetattr(keyboardFd, TCSANOW, &saved);
    taken = 0;
    keyboardFd = -1;
}

void FlushTypeAhead()
{
    if (!taken)
        return;
    TtouBlocked blocked;
    tcflush(keyboardFd, TCIFLUSH);
}

void ReleaseKeyboardFromSignal()
{
    // The handlers run with SIGTTOU blocked.
    if (taken)
        tcsetattr(keyboardFd, TCSANOW, &saved);
}
