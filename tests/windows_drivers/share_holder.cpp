// For the Windows suite (tests/windows_test.cpp), built for Windows only:
// holds a file open with a share mode, as another program of a library's
// (an updater, a backup) may, and runs a command while it holds it.
//
//   share_holder MODE FILE COMMAND...
//
// MODE is what the holder lets others do: "none" (no reading, writing or
// deleting), "read" (reading only) or "write" (writing only). The holder
// itself reads. The exit status is the command's; 120 when the file cannot
// be held, 121 when the command cannot be started.
#include <cstdio>
#include <cwchar>
#include <string>
#include <windows.h>

int wmain(int argc, wchar_t** argv)
{
    if (argc < 4) {
        std::fputs("usage: share_holder none|read|write FILE COMMAND...\n", stderr);
        return 2;
    }
    const std::wstring mode = argv[1];
    const DWORD share = mode == L"read" ? FILE_SHARE_READ : mode == L"write" ? FILE_SHARE_WRITE : 0;
    const HANDLE held
        = CreateFileW(argv[2], GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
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
