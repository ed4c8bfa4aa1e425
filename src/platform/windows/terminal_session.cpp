#include "platform/terminal_session.h"

#include <algorithm>
#include <windows.h>

#include "platform/display.h"
#include "platform/windows/host_calls.h"

namespace {

int OpenConsoleDevice(const wchar_t* name)
{
    const HANDLE handle
        = host.CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    return handle == INVALID_HANDLE_VALUE ? -1 : DescriptorOf(handle);
}

void CloseConsoleDevice(int fd)
{
    if (fd >= 0)
        host.CloseHandle(HandleOf(fd));
}

// Whether standard error is the console itself, not a file or a pipe.
bool StandardErrorIsTheConsole()
{
    DWORD mode = 0;
    return host.GetConsoleMode(host.GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

} // namespace

int OpenTerminal()
{
    // The console of the process, when its standard error is that console.
    // A run whose standard error is redirected (romlist.exe 2>>romlist.log,
    // as the Task Scheduler's action is) gets the row log there, even where
    // Windows gives it a console nobody sees: the rows belong where the
    // caller sent them. None under a service, or a parent that gave none.
    if (!StandardErrorIsTheConsole())
        return -1;
    return OpenConsoleDevice(L"CONOUT$");
}

bool TerminalTakesCursorAddressing()
{
    // A console is a grid of cells written as cells: TERM says nothing of it.
    return true;
}

void TerminalSize(int fd, int& rows, int& columns)
{
    CONSOLE_SCREEN_BUFFER_INFO info {};
    if (!host.GetConsoleScreenBufferInfo(HandleOf(fd), &info)) {
        rows = 25;
        columns = 80;
        return;
    }
    rows = std::clamp(info.srWindow.Bottom - info.srWindow.Top + 1, 1, maxGridSize);
    columns = std::clamp(info.srWindow.Right - info.srWindow.Left + 1, 1, maxGridSize);
}

int RowLogDescriptor()
{
    return DescriptorOf(host.GetStdHandle(STD_ERROR_HANDLE));
}

int OpenTerminalKeyboard(int)
{
    // The console's input, whatever became of the display: a run whose
    // standard error is redirected still reads the break key there.
    return OpenConsoleDevice(L"CONIN$");
}

void CloseTerminal(int terminalFd, int keyboardFd)
{
    CloseConsoleDevice(terminalFd);
    CloseConsoleDevice(keyboardFd);
}
