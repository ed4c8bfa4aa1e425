// For the Windows job suite (tests/windows_job_test.cpp), built for Windows
// only: a program that is no run of romlist-job holding a library's lock
// file as one would, and running a command meanwhile.
//
//   lock_holder NOTE FILE COMMAND...
//
// It opens FILE (made if missing) shared for reading and writing, writes at
// its start the note that NOTE asks for, locks every byte from 4096 on (the
// note's own bytes stay readable), and runs the command. NOTE is "self"
// (the note a run of romlist-job writes, "PID START USER", but naming this
// program) or "none" (no note). The exit status is the command's; 120 when
// the file cannot be held, 121 when the command cannot be started.
#include <cstdio>
#include <string>
#include <windows.h>

int wmain(int argc, wchar_t** argv)
{
    if (argc < 4) {
        std::fputs("usage: lock_holder self|none FILE COMMAND...\n", stderr);
        return 2;
    }
    const HANDLE held
        = CreateFileW(argv[2], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "lock_holder: cannot open the file (%lu)\n", GetLastError());
        return 120;
    }
    if (std::wstring(argv[1]) == L"self") {
        FILETIME created {};
        FILETIME unused {};
        GetProcessTimes(GetCurrentProcess(), &created, &unused, &unused, &unused);
        const unsigned long long start
            = (static_cast<unsigned long long>(created.dwHighDateTime) << 32)
            | created.dwLowDateTime;
        const std::string note
            = std::to_string(GetCurrentProcessId()) + " " + std::to_string(start) + " someone\r\n";
        DWORD done = 0;
        WriteFile(held, note.data(), static_cast<DWORD>(note.size()), &done, nullptr);
        SetEndOfFile(held);
    }
    OVERLAPPED from {};
    from.Offset = 4096;
    if (!LockFileEx(held, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                    0x3fffffff, &from)) {
        std::fprintf(stderr, "lock_holder: cannot lock the file (%lu)\n", GetLastError());
        return 120;
    }
    std::wstring command;
    for (int i = 3; i < argc; ++i) {
        if (i > 3)
            command += L' ';
        command += L'"';
        command += argv[i];
        command += L'"';
    }
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process {};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
        std::fprintf(stderr, "lock_holder: cannot start the command (%lu)\n", GetLastError());
        return 121;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(held);
    return static_cast<int>(status);
}
