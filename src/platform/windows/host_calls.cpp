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
            return ::FormatMessageW(flags, source, message, language, buffer, size, nullptr);
        },
};

HostCallCount CountHostCalls()
{
    auto n = [](const auto& entry) { return entry.count.load(std::memory_order_relaxed); };
    HostCallCount count;
    count.open = n(host.CreateFileW);
    count.stat
        = n(host.GetFileInformationByHandle) + n(host.GetFileAttributesW) + n(host.GetFileType);
    count.io
        = n(host.ReadFile) + n(host.WriteFile) + n(host.SetFilePointerEx) + n(host.SetEndOfFile);
    count.close = n(host.CloseHandle);
    count.unlink = n(host.SetFileInformationByHandle);
    return count;
}

uint64_t TotalHostCalls()
{
    const HostCallCount count = CountHostCalls();
    return count.open + count.stat + count.scan + count.io + count.close + count.unlink;
}

void ResetHostCallCounts()
{
    HostCalls fresh = host;
    auto zero = [](auto&... entries) { (entries.count.store(0, std::memory_order_relaxed), ...); };
    zero(fresh.CreateFileW, fresh.ReadFile, fresh.WriteFile, fresh.SetFilePointerEx,
         fresh.SetEndOfFile, fresh.GetFileInformationByHandle, fresh.GetFileType,
         fresh.GetFileAttributesW, fresh.SetFileInformationByHandle, fresh.CloseHandle,
         fresh.GetFullPathNameW, fresh.GetEnvironmentVariableW, fresh.WriteStream,
         fresh.GetStdHandle, fresh.GetConsoleMode, fresh.SetConsoleMode,
         fresh.GetConsoleScreenBufferInfo, fresh.WriteConsoleOutputW, fresh.GetConsoleCursorInfo,
         fresh.SetConsoleCursorInfo, fresh.SetConsoleCursorPosition, fresh.SetConsoleTextAttribute,
         fresh.FlushConsoleInputBuffer, fresh.SetConsoleCtrlHandler,
         fresh.SetUnhandledExceptionFilter, fresh.SetErrorMode, fresh.SetThreadStackGuarantee,
         fresh.OpenThread, fresh.SuspendThread, fresh.GetThreadContext, fresh.ExitProcess,
         fresh.FormatMessageW);
    host = fresh;
}
