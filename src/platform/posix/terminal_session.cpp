#include "platform/terminal_session.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/window_size.h"
#include "platform/process.h"

namespace {

int terminalFd = -1;
bool signalsCaught = false;
bool showOnTerminal = false;

} // namespace

int OpenTerminal()
{
    return host.open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY, 0);
}

bool TerminalTakesCursorAddressing()
{
    const char* term = std::getenv("TERM");
    return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

void TerminalSize(int fd, int& rows, int& columns)
{
    ReportedWindowSize(fd, rows, columns);
    rows = rows != 0 ? std::min(rows, maxGridSize) : 25;
    columns = columns != 0 ? std::min(columns, maxGridSize) : 80;
}

void OpenTerminalSession(volatile std::sig_atomic_t* breakFlag, int& rows, int& columns)
{
    // The handlers first: they hand back only what has been taken so far.
    CatchSignals(breakFlag);
    signalsCaught = true;
    terminalFd = OpenTerminal();
    showOnTerminal = terminalFd >= 0 && TerminalTakesCursorAddressing();
    rows = 25;
    columns = 80;
    if (showOnTerminal)
        TerminalSize(terminalFd, rows, columns);
}

void StartSessionDisplay(const GridView& grid)
{
    if (showOnTerminal) {
        StartTerminalDisplay(terminalFd, grid);
    } else {
        // A terminal that cannot place the cursor gets the row log, as a
        // run without one; its keyboard is taken all the same.
        StartRowLog(STDERR_FILENO, grid);
    }
    if (terminalFd >= 0)
        OpenKeyboard(terminalFd);
}

void CloseTerminalSession(const GridView& grid)
{
    StopDisplay(grid);
    ReleaseKeyboard();
    if (signalsCaught)
        ReleaseSignals();
    signalsCaught = false;
    if (terminalFd >= 0) {
        host.close(terminalFd);
        terminalFd = -1;
    }
}
