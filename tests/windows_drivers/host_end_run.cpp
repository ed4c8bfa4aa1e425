// For the Windows console suite (tests/windows_console_test.cpp), built for
// Windows only: romlist's own run, as romlist.exe makes it, ended by the
// host right after the write of the WHEN-th piece of text to any list (the
// digits of a line, whose line end has not come):
//
//   host_end_run crash WHEN   an unhandled access violation in the run
//   host_end_run close WHEN   CTRL_CLOSE_EVENT, as Windows sends it when the
//                             console window is closed: the handler the run
//                             set, called on a thread of its own, and then
//                             Windows' default for it, the end of the process
//
// Started in a library's directory. Wine sends no close event and starts
// its debugger on a crash whatever the error mode, so both are brought
// about here; what the run does about them is its own. The process ends
// with the exception's code, or STATUS_CONTROL_C_EXIT after the close.
#include <cwchar>
#include <string>
#include <windows.h>

#include "platform/windows/host_calls.h"
#include "run/cd_lists.h"
#include "run/config.h"
#include "run/start.h"

namespace {

bool crash = true;
long endAt = 0;
long writes = 0;
decltype(host.WriteFile.call) realWriteFile = nullptr;
decltype(host.SetConsoleCtrlHandler.call) realSetHandler = nullptr;
PHANDLER_ROUTINE runHandler = nullptr;

BOOL WINAPI KeepHandler(PHANDLER_ROUTINE handler, BOOL add)
{
    if (add)
        runHandler = handler;
    return realSetHandler(handler, add);
}

DWORD WINAPI CloseConsole(LPVOID)
{
    if (runHandler == nullptr || !runHandler(CTRL_CLOSE_EVENT))
        ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    return 0;
}

BOOL WINAPI WriteThenEnd(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD written, LPOVERLAPPED at)
{
    const BOOL done = realWriteFile(file, bytes, count, written, at);
    if (++writes != endAt)
        return done;
    if (crash)
        RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    // The run's thread waits here, where it would go on writing: the
    // handler holds it first.
    const HANDLE closing = CreateThread(nullptr, 0, CloseConsole, nullptr, 0, nullptr);
    WaitForSingleObject(closing, INFINITE);
    return done;
}

// Windows' own end of a crash, without the debugger that Wine starts.
LONG WINAPI EndQuietly(EXCEPTION_POINTERS*)
{
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3)
        return 2;
    crash = std::wstring(argv[1]) == L"crash";
    endAt = std::wcstol(argv[2], nullptr, 10);
    SetUnhandledExceptionFilter(EndQuietly);
    realWriteFile = host.WriteFile.call;
    host.WriteFile.call = WriteThenEnd;
    realSetHandler = host.SetConsoleCtrlHandler.call;
    host.SetConsoleCtrlHandler.call = KeepHandler;
    StartRun();
    ReadConfiguration();
    GenerateCdLists();
    return 0;
}
