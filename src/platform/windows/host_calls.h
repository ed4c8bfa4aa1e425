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

// The table's entries, each as X(name, signature, kind): the struct, the
// counts by kind and every walk through the table (ForEachHostCall) are
// made from this one list, so that none of them can leave an entry out.
// kind is the entry's kind in HostCallCount, or uncounted.
// clang-format off
#define ROMLIST_HOST_CALLS(X) \
    /* Files. */ \
    X(CreateFileW, HANDLE(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE), open) \
    X(ReadFile, BOOL(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED), io) \
    X(WriteFile, BOOL(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED), io) \
    X(SetFilePointerEx, BOOL(HANDLE, LARGE_INTEGER, PLARGE_INTEGER, DWORD), io) \
    X(SetEndOfFile, BOOL(HANDLE), io) \
    X(GetFileInformationByHandle, BOOL(HANDLE, LPBY_HANDLE_FILE_INFORMATION), stat) \
    /* A reparse point's tag, read only for a file that is one. */ \
    X(GetFileInformationByHandleEx, BOOL(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD), stat) \
    X(GetFileType, DWORD(HANDLE), stat) \
    X(GetFileAttributesW, DWORD(LPCWSTR), stat) \
    /* The delete: the disposition set on the file opened and looked at. */ \
    X(SetFileInformationByHandle, BOOL(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD), unlink) \
    X(CloseHandle, BOOL(HANDLE), close) \
    X(GetFullPathNameW, DWORD(LPCWSTR, DWORD, LPWSTR, LPWSTR*), uncounted) \
    /* The drive variables, in UTF-16 as Windows holds them. */ \
    X(GetEnvironmentVariableW, DWORD(LPCWSTR, LPWSTR, DWORD), uncounted) \
    /* The standard streams and the console's own line end: WriteFile, */ \
    /* apart from the files' so that a file operation's cost is read alone. */ \
    X(WriteStream, BOOL(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED), uncounted) \
    X(GetStdHandle, HANDLE(DWORD), uncounted) \
    /* The console. */ \
    X(GetConsoleMode, BOOL(HANDLE, LPDWORD), uncounted) \
    X(SetConsoleMode, BOOL(HANDLE, DWORD), uncounted) \
    X(GetConsoleScreenBufferInfo, BOOL(HANDLE, PCONSOLE_SCREEN_BUFFER_INFO), uncounted) \
    X(WriteConsoleOutputW, BOOL(HANDLE, const CHAR_INFO*, COORD, COORD, PSMALL_RECT), uncounted) \
    X(GetConsoleCursorInfo, BOOL(HANDLE, PCONSOLE_CURSOR_INFO), uncounted) \
    X(SetConsoleCursorInfo, BOOL(HANDLE, const CONSOLE_CURSOR_INFO*), uncounted) \
    X(SetConsoleCursorPosition, BOOL(HANDLE, COORD), uncounted) \
    X(SetConsoleTextAttribute, BOOL(HANDLE, WORD), uncounted) \
    X(FlushConsoleInputBuffer, BOOL(HANDLE), uncounted) \
    /* The process. */ \
    X(SetConsoleCtrlHandler, BOOL(PHANDLER_ROUTINE, BOOL), uncounted) \
    X(SetUnhandledExceptionFilter, LPTOP_LEVEL_EXCEPTION_FILTER(LPTOP_LEVEL_EXCEPTION_FILTER), uncounted) \
    X(SetErrorMode, UINT(UINT), uncounted) \
    X(SetThreadStackGuarantee, BOOL(PULONG), uncounted) \
    X(OpenThread, HANDLE(DWORD, BOOL, DWORD), uncounted) \
    X(SuspendThread, DWORD(HANDLE), uncounted) \
    X(GetThreadContext, BOOL(HANDLE, LPCONTEXT), uncounted) \
    X(ExitProcess, void(UINT), uncounted) \
    /* Without inserts: the program hands it no arguments. */ \
    X(FormatMessageW, DWORD(DWORD, LPCVOID, DWORD, DWORD, LPWSTR, DWORD), uncounted)
// clang-format on

struct HostCalls {
    ROMLIST_HOST_CALLS(ROMLIST_HOST_CALL_MEMBER)
};
extern HostCalls host;

// Hands visit(name, kind, entry) every entry of table in turn.
template<typename Visit>
void ForEachHostCall(HostCalls& table, Visit&& visit) {ROMLIST_HOST_CALLS(ROMLIST_HOST_CALL_VISIT)}

// The file services' calls by kind (HostCallCount, platform/host_call.h),
// as on POSIX: a record read is three calls (CreateFileW, ReadFile,
// CloseHandle), a refused name none; Windows looks up no spelling, so no
// call is a scan.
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
