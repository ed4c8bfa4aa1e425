// The terminal's own size as it reports it, for the display (which shows
// the grid in a corner of a larger terminal) and for the terminal session
// (which sizes the grid from it).
#pragma once

#include <sys/ioctl.h>

#include "platform/posix/host_calls.h"

// rows and columns as the terminal on fd reports them; 0 for what it does
// not report, and both 0 when it reports nothing.
inline void ReportedWindowSize(int fd, int& rows, int& columns)
{
    winsize size {};
    if (host.windowSize(fd, &size) != 0)
        size = {};
    rows = size.ws_row;
    columns = size.ws_col;
}
