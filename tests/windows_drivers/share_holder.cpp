// For the Windows suites (tests/windows_test.cpp, tests/windows_job_test.cpp),
// built for Windows only: holds a file open with a share mode, as another
// program of a library's (an updater, a backup) may, or holds a byte lock on
// it as a program that is no run of romlist-job might hold a library's lock
// file, and runs a command while it holds it.
//
//   share_holder MODE FILE COMMAND...
//
// MODE is what the holder lets others do: "none" (no reading, writing or
// deleting), "read" (reading only) or "write" (writing only); the holder
// itself reads. Or it is "lock" or "lock-noted": the file (made if missing)
// shared for reading and writing, every byte from 4096 on locked (the bytes
// before stay readable), and for "lock-noted" the note that a run of
// romlist-job writes at its start ("PID START USER") naming this program.
// The exit status is the command's; 120 when the file cannot be held, 121
// when the command cannot be started.
#include <cstdio>
#include <cwchar>
#include <string>
#include <windows.h>

namespace {

void WriteOwnNote(HANDLE file)
{
    FILETIME created {};
    FILETIME unused {};
    GetProcessTimes(GetCurrentProcess(), &created, &unused, &unused, &unused);
    const unsigned long long start
        = (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    const std::string note
        = std::to_string(GetCurrentProcessId()) + " " + std::to_string(start) + " someone\r\n";
    DWORD done = 0;
    WriteFile(file, note.data(), static_cast<DWORD>(note.size()), &done, nullptr);
    SetEndOfFile(file);
}

HANDLE Hold(const std::wstring& mode, const wchar_t* path)
{
    if (!mode.starts_with(L"lock")) {
        const DWORD share = mode == L"read" ? FILE_SHARE_READ
            : mode == L"write"              ? FILE_SHARE_WRITE
                                            : 0;
        return CreateFileW(path, GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    const HANDLE file
        = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return file;
    if (mode == L"lock-noted")
        WriteOwnNote(file);
    OVERLAPPED from {};
    from.Offset = 4096;
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                    0x3fffffff, &from)) {
        CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 4) {
        std::fputs("usage: share_holder none|read|write|lock|lock-noted FILE COMMAND...\n", stderr);
        return 2;
    }
    const HANDLE held = Hold(argv[1], argv[2]);
    if (held == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "share_holder: cannot hold the file (%lu)\n", GetLastError());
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
        std::fprintf(stderr, "share_holder: cannot start the command (%lu)\n", GetLastError());
        return 121;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(held);
    return static_cast<int>(status);
}
