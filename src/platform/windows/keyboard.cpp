#include "platform/keyboard.h"

#include <windows.h>

#include "platform/windows/host_calls.h"

namespace {

// The console's input watched (-1: none), its mode as found, and whether
// the run's mode is set on it now.
volatile int keyboardFd = -1;
volatile DWORD saved = 0;
volatile bool taken = false;

// Echo and line editing off, so that keys typed meanwhile neither show nor
// stop anything and wait as type-ahead; Ctrl+C stays the break key (the
// processed input gives it to the control handler). A selection made with
// the mouse (quick edit) would hold the run's next write to the console,
// and with it the job: off too, as Ctrl+S is on a terminal.
DWORD RunMode(DWORD mode)
{
    mode &= ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT | ENABLE_QUICK_EDIT_MODE);
    return mode | ENABLE_PROCESSED_INPUT | ENABLE_EXTENDED_FLAGS;
}

bool Take(int fd)
{
    DWORD mode = 0;
    if (!host.GetConsoleMode(HandleOf(fd), &mode))
        return false;
    saved = mode;
    taken = true;
    if (!host.SetConsoleMode(HandleOf(fd), RunMode(mode))) {
        taken = false;
        return false;
    }
    return true;
}

void Restore()
{
    if (taken)
        host.SetConsoleMode(HandleOf(keyboardFd), saved);
    taken = false;
}

} // namespace

bool OutsideForeground(int)
{
    // A console has no foreground and background jobs.
    return false;
}

bool OpenKeyboard(int fd)
{
    ReleaseKeyboard();
    keyboardFd = fd;
    return Take(fd);
}

bool TakeKeyboard(int fd)
{
    return OpenKeyboard(fd);
}

void ReleaseKeyboard()
{
    if (keyboardFd < 0)
        return;
    Restore();
    keyboardFd = -1;
}

void FlushTypeAhead()
{
    if (taken)
        host.FlushConsoleInputBuffer(HandleOf(keyboardFd));
}

void ReleaseKeyboardFromSignal()
{
    if (keyboardFd >= 0)
        Restore();
}

void RetakeKeyboardFromSignal()
{
    // No job control on a console: nothing stops the run and continues it.
}
