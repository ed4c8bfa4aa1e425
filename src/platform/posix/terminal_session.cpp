/*
 * Uses one read/write descriptor on the controlling terminal as display and keyboard alike, so
 * CloseTerminal closes it once and ignores its second argument.
 */
#include "platform/terminal_session.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/display.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/window_size.h"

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
    // Each side falls back by itself: 0 rows and 60 columns reported give 25 by 60, provided
    // maxGridSize is no smaller.
    rows = rows != 0 ? std::min(rows, maxGridSize) : 25;
    columns = columns != 0 ? std::min(columns, maxGridSize) : 80;
}

int RowLogDescriptor()
{
    return STDERR_FILENO;
}

int OpenTerminalKeyboard(int terminalFd)
{
    // The terminal's own: the keyboard is read where the display is.
    return terminalFd;
}

void CloseTerminal(int terminalFd, int)
{
    if (terminalFd >= 0)
        host.close(terminalFd);
}
