#include "platform/terminal_session.h"

#include "platform/keyboard.h"
#include "platform/process.h"

namespace {

int terminalFd = -1; // the terminal, or -1
int keyboardFd = -1; // the terminal's keyboard, or -1
bool signalsCaught = false;
bool showOnTerminal = false;

} // namespace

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
        StartRowLog(RowLogDescriptor(), grid);
    }
    keyboardFd = OpenTerminalKeyboard(terminalFd);
    if (keyboardFd >= 0)
        OpenKeyboard(keyboardFd);
}

void CloseTerminalSession(const GridView& grid)
{
    StopDisplay(grid);
    ReleaseKeyboard();
    if (signalsCaught)
        ReleaseSignals();
    signalsCaught = false;
    CloseTerminal(terminalFd, keyboardFd);
    terminalFd = -1;
    keyboardFd = -1;
}
