#include "platform/process.h"

#include <cstdlib>
#include <windows.h>

#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/windows/host_calls.h"

namespace {

volatile std::sig_atomic_t* breakTarget = nullptr;

// The run's own thread, held by the control handler, which Windows runs on
// a thread of its own while the run goes on.
HANDLE runThread = nullptr;
bool handlerSet = false;
bool filterSet = false;
LPTOP_LEVEL_EXCEPTION_FILTER formerFilter = nullptr;

// Room on the stack for the filter of a stack overflow, which must still
// cut the list and hand the console back.
constexpr ULONG filterStack = 64 << 10;

// The list cut back to the start of the line being written, the keyboard's
// and the console's settings handed back: what every end by the host does
// before Windows' own way of ending.
void HandBackForTheHost()
{
    if (const int fd = LineInProgressFd(); fd >= 0) {
        LARGE_INTEGER at;
        at.QuadPart = LineInProgressStart();
        if (host.SetFilePointerEx(HandleOf(fd), at, nullptr, FILE_BEGIN))
            host.SetEndOfFile(HandleOf(fd));
    }
    ReleaseKeyboardFromSignal();
    HandBackTerminalFromSignal();
}

BOOL WINAPI OnControl(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        // The break key: the run ends at its next row.
        *breakTarget = 1;
        return TRUE;
    }
    // Closing the console, logging off, shutting down: the run is held
    // first, so that no piece of a line follows the cut (GetThreadContext
    // waits until it has stopped); then Windows' next handler, its default,
    // ends the process as it ends any.
    if (runThread != nullptr && host.SuspendThread(runThread) != static_cast<DWORD>(-1)) {
        CONTEXT context {};
        context.ContextFlags = CONTEXT_CONTROL;
        host.GetThreadContext(runThread, &context);
    }
    HandBackForTheHost();
    return FALSE;
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* exception)
{
    HandBackForTheHost();
    return formerFilter != nullptr ? formerFilter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

void StartProcess()
{
    // A drive without its disk (a CD drive, a card reader) must not ask the
    // user in a window: the DOS critical error is answered by failing, and
    // reported as on any host. The flags the caller set are kept.
    constexpr UINT quiet = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;
    const UINT inherited = host.SetErrorMode(quiet);
    host.SetErrorMode(inherited | quiet);
}

void CatchSignals(volatile std::sig_atomic_t* breakFlag)
{
    ReleaseSignals();
    breakTarget = breakFlag;
    if (runThread == nullptr)
        runThread = host.OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE,
                                    GetCurrentThreadId());
    // A Ctrl+C ignored at start (a process group of its own) stays ignored:
    // Windows then calls no handler for it.
    handlerSet = host.SetConsoleCtrlHandler(OnControl, TRUE) != 0;
    formerFilter = host.SetUnhandledExceptionFilter(OnUnhandledException);
    filterSet = true;
    ULONG guarantee = filterStack;
    host.SetThreadStackGuarantee(&guarantee);
}

void ReleaseSignals()
{
    if (handlerSet)
        host.SetConsoleCtrlHandler(OnControl, FALSE);
    handlerSet = false;
    if (filterSet)
        host.SetUnhandledExceptionFilter(formerFilter);
    filterSet = false;
}

void EndHostProcess(int status)
{
    host.ExitProcess(static_cast<UINT>(status));
    std::_Exit(status);
}

void EndHostProcessBySignal(int signal)
{
    // The break key's end has Windows' own status for it, as a program
    // that Ctrl+C ends by default has; a caller's script tells it so.
    const UINT status = signal == SIGINT ? static_cast<UINT>(STATUS_CONTROL_C_EXIT)
                                         : static_cast<UINT>(128 + signal);
    host.ExitProcess(status);
    std::_Exit(static_cast<int>(status));
}
