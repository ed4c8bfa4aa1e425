// For the Windows job suite (tests/windows_job_test.cpp), built for Windows
// only: stands in for romlist.exe beside a copy of romlist-job.exe and holds
// the run open until the test lets it go. In the current directory (the
// library) it writes held.started, holding the pid of the process that
// started it (the romlist-job.exe whose run it is), then waits for
// held.release to appear and ends with status 0; with no release within four
// minutes (a run's deadline in the suites) it ends with 120, so that a broken test cannot hang on
// it.
#include <cstdio>
#include <windows.h>

// After windows.h, whose types it uses.
#include <tlhelp32.h>

namespace {

DWORD ParentPid()
{
    const DWORD self = GetCurrentProcessId();
    DWORD parent = 0;
    const HANDLE list = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (list == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32W entry {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(list, &entry); more; more = Process32NextW(list, &entry)) {
        if (entry.th32ProcessID == self)
            parent = entry.th32ParentProcessID;
    }
    CloseHandle(list);
    return parent;
}

} // namespace

int wmain()
{
    std::FILE* started = _wfopen(L"held.started.part", L"wb");
    if (started == nullptr)
        return 121;
    std::fprintf(started, "%lu\n", ParentPid());
    std::fclose(started);
    // Whole before it is seen.
    MoveFileW(L"held.started.part", L"held.started");
    for (int waited = 0; waited < 240000; waited += 20) {
        if (GetFileAttributesW(L"held.release") != INVALID_FILE_ATTRIBUTES)
            return 0;
        Sleep(20);
    }
    return 120;
}
