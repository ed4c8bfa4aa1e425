/*
 * Fills the one table through which the Windows code reaches the system, and reads or clears the
 * call counts kept with it. Entries start as the real functions, FormatMessageW behind a wrapper
 * that fits its shorter signature. To measure some work, reset the counts, do the work, then read
 * them.
 */
#include "platform/windows/host_calls.h"

// Constant-initialised: the table is whole before any code runs, the
// console's handler thread included.
constinit HostCalls host = {
    .CreateFileW = ::CreateFileW,
    .ReadFile = ::ReadFile,
    .WriteFile = ::WriteFile,
    .SetFilePointerEx = ::SetFilePointerEx,
    .SetEndOfFile = ::SetEndOfFile,
    .GetFileInformationByHandle = ::GetFileInformationByHandle,
    .GetFileInformationByHandleEx = ::GetFileInformationByHandleEx,
    .GetFileType = ::GetFileType,
    .GetFileAttributesW = ::GetFileAttributesW,
    .SetFileInformationByHandle = ::SetFileInformationByHandle,
    .CloseHandle = ::CloseHandle,
    .GetFullPathNameW = ::GetFullPathNameW,
    .GetEnvironmentVariableW = ::GetEnvironmentVariableW,
    .WriteStream = ::WriteFile,
    .GetStdHandle = ::GetStdHandle,
    .GetConsoleMode = ::GetConsoleMode,
    .SetConsoleMode = ::SetConsoleMode,
    .GetConsoleScreenBufferInfo = ::GetConsoleScreenBufferInfo,
    .WriteConsoleOutputW = ::WriteConsoleOutputW,
    .GetConsoleCursorInfo = ::GetConsoleCursorInfo,
    .SetConsoleCursorInfo = ::SetConsoleCursorInfo,
    .SetConsoleCursorPosition = ::SetConsoleCursorPosition,
    .SetConsoleTextAttribute = ::SetConsoleTextAttribute,
    .FlushConsoleInputBuffer = ::FlushConsoleInputBuffer,
    .SetConsoleCtrlHandler = ::SetConsoleCtrlHandler,
    .SetUnhandledExceptionFilter = ::SetUnhandledExceptionFilter,
    .SetErrorMode = ::SetErrorMode,
    .SetThreadStackGuarantee = ::SetThreadStackGuarantee,
    .OpenThread = ::OpenThread,
    .SuspendThread = ::SuspendThread,
    .GetThreadContext = ::GetThreadContext,
    .ExitProcess = ::ExitProcess,
    .FormatMessageW =
        +[](DWORD flags, LPCVOID source, DWORD message, DWORD language, LPWSTR buffer, DWORD size) {
            // With no argument list to draw on, a message holding inserts such as %1 needs
            // FORMAT_MESSAGE_IGNORE_INSERTS in flags.
            return ::FormatMessageW(flags, source, message, language, buffer, size, nullptr);
        },
};

HostCallCount CountHostCalls()
{
    // Entries marked uncounted add to no kind: WriteFile adds to io, WriteStream does not, though
    // both call ::WriteFile.
    return CountByKind(host);
}

uint64_t TotalHostCalls()
{
    return TotalOf(CountHostCalls());
}

// The counts belong to the whole process, so a reset also spoils any measurement still under way
// elsewhere.
void ResetHostCallCounts()
{
    ZeroCounts(host);
}
