// For the Windows console suite (tests/windows_console_test.cpp), built for
// Windows only: runs a command on the console it was started on and writes
// down what the command left there, read back through the console's own
// calls. Before the command it gives the console colours and a cursor that
// no run of romlist sets itself, so that a console not handed back shows.
//
//   console_probe REPORT EVENT ROW COMMAND...
//
// EVENT is what the probe sends once ROW stands on the console: "none",
// "ctrl-c" (CTRL_C_EVENT to every process of the console, the probe itself
// ignoring it) or "ctrl-break" (CTRL_BREAK_EVENT to the command started in
// a process group of its own). REPORT gets, one item a line:
//   before IN-MODE OUT-MODE CURSOR-SIZE CURSOR-SHOWN ATTRIBUTE
//   event sent | event refused ERROR | event none
//                                     (a command whose event is refused is
//                                      ended, with 125)
//   status EXIT-CODE                  (hexadecimal, as GetExitCodeProcess)
//   after IN-MODE OUT-MODE CURSOR-SIZE CURSOR-SHOWN ATTRIBUTE COLUMN ROW
//   row TEXT                          (each row of the window, in UTF-8,
//   cells ATTRIBUTES                   trailing blanks removed; then the
//                                      attribute byte of each cell in hex)
// The exit status is 0 once the report is written; 120 when the console
// cannot be read, 121 when the command cannot be started, 124 when it did
// not end in time (it is ended then).
#include <cstdio>
#include <string>
#include <vector>
#include <windows.h>

namespace {

constexpr DWORD runLimitMs = 240'000;

HANDLE OpenConsole(const wchar_t* name)
{
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

struct Cells {
    int columns = 0;
    std::vector<CHAR_INFO> cells;
};

bool ReadWindow(HANDLE out, Cells& read)
{
    CONSOLE_SCREEN_BUFFER_INFO info {};
    if (!GetConsoleScreenBufferInfo(out, &info))
        return false;
    SMALL_RECT region = info.srWindow;
    const SHORT columns = static_cast<SHORT>(region.Right - region.Left + 1);
    const SHORT rows = static_cast<SHORT>(region.Bottom - region.Top + 1);
    read.columns = columns;
    read.cells.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), {});
    return ReadConsoleOutputW(out, read.cells.data(), COORD {columns, rows}, COORD {0, 0}, &region)
        != 0;
}

std::string RowText(const Cells& read, std::size_t row)
{
    std::string text;
    for (int x = 0; x < read.columns; ++x) {
        const CHAR_INFO& cell = read.cells[row * static_cast<std::size_t>(read.columns)
                                           + static_cast<std::size_t>(x)];
        char utf8[8];
        const int n = WideCharToMultiByte(CP_UTF8, 0, &cell.Char.UnicodeChar, 1, utf8, sizeof utf8,
                                          nullptr, nullptr);
        text.append(utf8, static_cast<std::size_t>(n > 0 ? n : 0));
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

bool Shows(HANDLE out, const std::string& row)
{
    Cells read;
    if (!ReadWindow(out, read))
        return false;
    for (std::size_t y = 0; y * static_cast<std::size_t>(read.columns) < read.cells.size(); ++y) {
        if (RowText(read, y) == row)
            return true;
    }
    return false;
}

// The modes, the cursor and the colours, each as the console answers.
void WriteState(std::FILE* report, const char* when, HANDLE in, HANDLE out, bool position)
{
    DWORD inMode = 0;
    DWORD outMode = 0;
    CONSOLE_CURSOR_INFO cursor {};
    CONSOLE_SCREEN_BUFFER_INFO info {};
    GetConsoleMode(in, &inMode);
    GetConsoleMode(out, &outMode);
    GetConsoleCursorInfo(out, &cursor);
    GetConsoleScreenBufferInfo(out, &info);
    std::fprintf(report, "%s %lx %lx %lu %d %x", when, inMode, outMode, cursor.dwSize,
                 cursor.bVisible ? 1 : 0, info.wAttributes);
    if (position)
        std::fprintf(report, " %d %d", info.dwCursorPosition.X - info.srWindow.Left,
                     info.dwCursorPosition.Y - info.srWindow.Top);
    std::fputc('\n', report);
}

BOOL WINAPI IgnoreEvent(DWORD)
{
    return TRUE;
}

// The words from argv[first] on, each quoted, as one command line.
std::wstring QuotedCommand(int argc, wchar_t** argv, int first)
{
    std::wstring command;
    for (int i = first; i < argc; ++i) {
        if (i > first)
            command += L' ';
        command += L'"';
        command += argv[i];
        command += L'"';
    }
    return command;
}

// Sends the event once the row shows (or the command has ended, or the
// limit has passed), and notes what came of it.
void SendWhenRowShows(std::FILE* report, HANDLE out, const std::string& row,
                      const std::wstring& event, const PROCESS_INFORMATION& process,
                      ULONGLONG until)
{
    while (!Shows(out, row) && WaitForSingleObject(process.hProcess, 5) == WAIT_TIMEOUT
           && GetTickCount64() < until) { }
    const BOOL sent = event == L"ctrl-c"
        ? GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)
        : GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process.dwProcessId);
    if (sent) {
        std::fputs("event sent\n", report);
    } else {
        // Nothing would end the run before its end: it is ended here.
        std::fprintf(report, "event refused %lu\n", GetLastError());
        TerminateProcess(process.hProcess, 125);
    }
}

// Every row of the console's window, its glyphs and its attribute bytes.
void WriteCells(std::FILE* report, HANDLE out)
{
    Cells read;
    if (!ReadWindow(out, read))
        return;
    const auto columns = static_cast<std::size_t>(read.columns);
    for (std::size_t y = 0; y * columns < read.cells.size(); ++y) {
        std::fprintf(report, "row %s\ncells ", RowText(read, y).c_str());
        for (std::size_t x = 0; x < columns; ++x)
            std::fprintf(report, "%02x", read.cells[y * columns + x].Attributes & 0xff);
        std::fputc('\n', report);
    }
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 5) {
        std::fputs("usage: console_probe REPORT none|ctrl-c|ctrl-break ROW COMMAND...\n", stderr);
        return 2;
    }
    const std::wstring event = argv[2];
    std::string row;
    for (const wchar_t* c = argv[3]; *c != 0; ++c)
        row.push_back(static_cast<char>(*c));
    const HANDLE in = OpenConsole(L"CONIN$");
    const HANDLE out = OpenConsole(L"CONOUT$");
    if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "console_probe: no console (%lu)\n", GetLastError());
        return 120;
    }
    std::FILE* report = _wfopen(argv[1], L"wb");
    if (report == nullptr)
        return 120;

    // Yellow on blue and a cursor of 37 %: what the run must hand back.
    SetConsoleTextAttribute(out, 0x1e);
    const CONSOLE_CURSOR_INFO cursor {37, TRUE};
    SetConsoleCursorInfo(out, &cursor);
    WriteState(report, "before", in, out, false);

    std::wstring command = QuotedCommand(argc, argv, 4);
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process {};
    const DWORD flags = event == L"ctrl-break" ? CREATE_NEW_PROCESS_GROUP : 0;
    if (event == L"ctrl-c")
        SetConsoleCtrlHandler(IgnoreEvent, TRUE);
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                        &startup, &process)) {
        std::fprintf(stderr, "console_probe: cannot start the command (%lu)\n", GetLastError());
        return 121;
    }

    const ULONGLONG until = GetTickCount64() + runLimitMs;
    if (event == L"none") {
        std::fputs("event none\n", report);
    } else {
        SendWhenRowShows(report, out, row, event, process, until);
    }
    const ULONGLONG now = GetTickCount64();
    if (WaitForSingleObject(process.hProcess, now < until ? static_cast<DWORD>(until - now) : 0)
        != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 124);
        WaitForSingleObject(process.hProcess, INFINITE);
        std::fclose(report);
        return 124;
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    std::fprintf(report, "status %lx\n", status);
    WriteState(report, "after", in, out, true);

    WriteCells(report, out);
    std::fclose(report);
    return 0;
}
