// The table of host calls of the Windows part: every call that it makes of
// Windows goes through one entry, the real call by default, and is counted
// there. Tests replace entries for the length of a test (HostCallsKept) to
// hand a call any answer Windows can give: a sharing violation, a read in
// pieces, a full disk. The run itself never replaces one. (doc/design.md,
// "The host-call table".)
#pragma once

#include <cstdint>
#include <windows.h>

#include "platform/host_call.h"

struct HostCalls {
    // Files.
    HostCall<HANDLE(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE)>
        CreateFileW;
    HostCall<BOOL(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED)> ReadFile;
    HostCall<BOOL(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED)> WriteFile;
    HostCall<BOOL(HANDLE, LARGE_INTEGER, PLARGE_INTEGER, DWORD)> SetFilePointerEx;
    HostCall<BOOL(HANDLE)> SetEndOfFile;
    HostCall<BOOL(HANDLE, LPBY_HANDLE_FILE_INFORMATION)> GetFileInformationByHandle;
    HostCall<DWORD(HANDLE)> GetFileType;
    HostCall<DWORD(LPCWSTR)> GetFileAttributesW;
    // The delete: the disposition set on the file opened and looked at.
    HostCall<BOOL(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD)> SetFileInformationByHandle;
    HostCall<BOOL(HANDLE)> CloseHandle;
    HostCall<DWORD(LPCWSTR, DWORD, LPWSTR, LPWSTR*)> GetFullPathNameW;
    // The drive variables, in UTF-16 as Windows holds them.
    HostCall<DWORD(LPCWSTR, LPWSTR, DWORD)> GetEnvironmentVariableW;
    // The standard streams and the console's own line end: WriteFile, apart
    // from the files' so that a file operation's cost is read alone.
    HostCall<BOOL(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED)> WriteStream;
    HostCall<HANDLE(DWORD)> GetStdHandle;
    // The console.
    HostCall<BOOL(HANDLE, LPDWORD)> GetConsoleMode;
    HostCall<BOOL(HANDLE, DWORD)> SetConsoleMode;
    HostCall<BOOL(HANDLE, PCONSOLE_SCREEN_BUFFER_INFO)> GetConsoleScreenBufferInfo;
    HostCall<BOOL(HANDLE, const CHAR_INFO*, COORD, COORD, PSMALL_RECT)> WriteConsoleOutputW;
    HostCall<BOOL(HANDLE, PCONSOLE_CURSOR_INFO)> GetConsoleCursorInfo;
    HostCall<BOOL(HANDLE, const CONSOLE_CURSOR_INFO*)> SetConsoleCursorInfo;
    HostCall<BOOL(HANDLE, COORD)> SetConsoleCursorPosition;
    HostCall<BOOL(HANDLE, WORD)> SetConsoleTextAttribute;
    HostCall<BOOL(HANDLE)> FlushConsoleInputBuffer;
    // The process.
    HostCall<BOOL(PHANDLER_ROUTINE, BOOL)> SetConsoleCtrlHandler;
    HostCall<LPTOP_LEVEL_EXCEPTION_FILTER(LPTOP_LEVEL_EXCEPTION_FILTER)>
        SetUnhandledExceptionFilter;
    HostCall<UINT(UINT)> SetErrorMode;
    HostCall<BOOL(PULONG)> SetThreadStackGuarantee;
    HostCall<HANDLE(DWORD, BOOL, DWORD)> OpenThread;
    HostCall<DWORD(HANDLE)> SuspendThread;
    HostCall<BOOL(HANDLE, LPCONTEXT)> GetThreadContext;
    HostCall<void(UINT)> ExitProcess;
    // Without inserts: the program hands it no arguments.
    HostCall<DWORD(DWORD, LPCVOID, DWORD, DWORD, LPWSTR, DWORD)> FormatMessageW;
};
extern HostCalls host;

// The file services' calls by kind, as on POSIX (a record read is three
// calls: CreateFileW, ReadFile, CloseHandle; a refused name none).
struct HostCallCount {
    uint64_t open = 0;   // CreateFileW
    uint64_t stat = 0;   // GetFileInformationByHandle, GetFileAttributesW, GetFileType
    uint64_t scan = 0;   // none: Windows looks up no spelling
    uint64_t io = 0;     // ReadFile, WriteFile, SetFilePointerEx, SetEndOfFile
    uint64_t close = 0;  // CloseHandle
    uint64_t unlink = 0; // SetFileInformationByHandle (the delete)
};
HostCallCount CountHostCalls();

// The sum of CountHostCalls().
uint64_t TotalHostCalls();

// Sets every count of the table to 0.
void ResetHostCallCounts();

// The platform layer's headers carry a host descriptor as an int. A Windows
// handle fits one: its upper 32 bits are only the sign of the lower (so that
// 32-bit and 64-bit programs can share handles), and INVALID_HANDLE_VALUE
// is -1 either way.
inline int DescriptorOf(HANDLE handle)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(handle));
}
inline HANDLE HandleOf(int descriptor)
{
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a handle is a number Windows gave out
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(descriptor));
}

// ---- For tests only: the program itself never calls these. ----

// Keeps the table for the length of a test (platform/host_call.h).
using HostCallsKept = TableKept<HostCalls, host>;
