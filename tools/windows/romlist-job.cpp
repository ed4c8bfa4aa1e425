// romlist-job.exe [--log FILE] [--drive X=DIR]... [--] [LIBRARY]: one
// unattended run of romlist.exe (the one beside this program) in LIBRARY,
// the directory that holds romlist.cfg (default: the current directory),
// for the Task Scheduler or a sysop at a console. doc/romlist-job-windows.1
// tells the whole rule; doc/design.md section 10 why the lock is what it is.
//
// The lock is a byte of the file romlist-job.lock in the library itself,
// taken with LockFileEx and never waited for: every spelling of the
// library (a drive letter, a subst drive, a junction on the way, a share)
// reaches the same file, so the key is the library as it is on disk, and
// only those who may write the library can make the file or hold it. The
// holder writes its pid, its start time and its user at the file's start,
// outside the locked byte; a run that meets the lock skips (99) only when
// that note names a live romlist-job.exe, and otherwise fails to lock
// (96): a lock held by anything else is no run, and a skip for it would
// report a run that never happened as a good one.
//
// romlist's statuses are 0, 1, its error numbers (none above 76 but 241)
// and Windows' own for a Ctrl+C end; the wrapper's own failures take 95 to
// 99, which no run of romlist gives.
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>
#include <windows.h>

// After windows.h, whose types it uses.
#include <tlhelp32.h>

namespace {

constexpr int notStarted = 95;
constexpr int notLocked = 96;
constexpr int notEntered = 97;
constexpr int usageError = 98;
constexpr int skipped = 99;

constexpr const wchar_t* lockName = L"romlist-job.lock";
constexpr const wchar_t* jobImage = L"romlist-job.exe";
// The locked byte lies far past the note, which another run must be able
// to read while the lock is held (Windows' byte locks refuse reads).
constexpr DWORD lockOffsetHigh = 1;

constexpr const char* usageLine
    = "usage: romlist-job [--log FILE] [--drive X=DIR]... [--] [LIBRARY]\n";
constexpr const char* usageText
    = "Runs romlist.exe (the one beside romlist-job.exe) once in LIBRARY, the\n"
      "directory that holds romlist.cfg (default: the current directory), while it\n"
      "holds the library's lock. --log FILE appends romlist's row log to FILE;\n"
      "--drive X=DIR sets ROMLIST_DRIVE_X to DIR for the run (a relative FILE or\n"
      "DIR is taken in LIBRARY). While another run holds the lock, ends with\n"
      "status 99 and says so; its own failures end with 95 to 98. See\n"
      "romlist-job.txt.\n";

std::string Utf8(std::wstring_view text)
{
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, bytes.data(), n, nullptr, nullptr);
    return bytes;
}

// A text as romlist's detail line writes a path: printable ASCII as it is,
// every other byte of its UTF-8 as \xNN, so that no name sends control
// sequences to the console or the log that shows the line.
std::string Escaped(std::wstring_view text)
{
    std::string shown;
    for (const char c : Utf8(text)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 32 && byte < 127) {
            shown += c;
        } else {
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02x", byte);
            shown += code;
        }
    }
    return shown;
}

// The system's text of an error, English first as romlist's detail line
// has it, without its full stop.
std::wstring ErrorText(DWORD error)
{
    wchar_t text[512];
    constexpr DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD length
        = FormatMessageW(flags, nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text,
                         sizeof text / sizeof text[0], nullptr);
    if (length == 0)
        length
            = FormatMessageW(flags, nullptr, error, 0, text, sizeof text / sizeof text[0], nullptr);
    if (length == 0)
        return L"error " + std::to_wstring(error);
    while (length > 0
           && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' '
               || text[length - 1] == L'.'))
        --length;
    return {text, length};
}

void WriteAll(HANDLE handle, const std::string& bytes, bool& written)
{
    DWORD done = 0;
    for (std::size_t at = 0; at < bytes.size(); at += done) {
        if (!WriteFile(handle, bytes.data() + at, static_cast<DWORD>(bytes.size() - at), &done,
                       nullptr)
            || done == 0) {
            written = false;
            return;
        }
    }
    written = true;
}

// A failure of the wrapper itself: one line on standard error (text is
// ASCII, every name in it escaped), and the status.
[[noreturn]] void Fail(int status, const std::string& text)
{
    bool written = false;
    WriteAll(GetStdHandle(STD_ERROR_HANDLE), "romlist-job: " + text + "\n", written);
    ExitProcess(static_cast<UINT>(status));
}

[[noreturn]] void UsageFail(const std::string& text)
{
    bool written = false;
    WriteAll(GetStdHandle(STD_ERROR_HANDLE), usageLine, written);
    Fail(usageError, text);
}

struct Request {
    std::wstring library = L".";
    std::wstring log; // empty: romlist's standard error is this program's
    std::vector<std::pair<wchar_t, std::wstring>> drives;
};

// The value of the option at argv[i], which it moves past.
std::wstring OptionValue(int argc, wchar_t** argv, int& i, const char* missing)
{
    if (++i == argc || *argv[i] == L'\0')
        UsageFail(missing);
    return argv[i];
}

std::pair<wchar_t, std::wstring> DriveMapping(const std::wstring& mapping)
{
    const wchar_t letter = towupper(mapping[0]);
    if (mapping.size() < 3 || letter < L'A' || letter > L'Z' || mapping[1] != L'=')
        UsageFail("--drive " + Escaped(mapping) + ": not a drive letter A to Z, = and a directory");
    return {letter, mapping.substr(2)};
}

Request ReadCommandLine(int argc, wchar_t** argv)
{
    Request request;
    bool haveLibrary = false;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::wstring word = argv[i];
        if (options && word == L"--") {
            options = false;
        } else if (options && word == L"--log") {
            if (!request.log.empty())
                UsageFail("one log at most");
            request.log = OptionValue(argc, argv, i, "--log names no file");
        } else if (options && word == L"--drive") {
            request.drives.push_back(
                DriveMapping(OptionValue(argc, argv, i, "--drive names no drive (--drive X=DIR)")));
        } else if (options && word.starts_with(L"-")) {
            UsageFail("no option " + Escaped(word)
                      + " (a library whose name begins with - is given after --)");
        } else {
            if (haveLibrary)
                UsageFail("one library at most");
            request.library = word;
            haveLibrary = true;
        }
    }
    return request;
}

// The library as the lines name it: as the caller gave it.
std::wstring shownLibrary;

void EnterLibrary(const std::wstring& library)
{
    if (SetCurrentDirectoryW(library.c_str()))
        return;
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(library.c_str());
    std::string why;
    if (attributes == INVALID_FILE_ATTRIBUTES
        && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND))
        why = "no such directory";
    else if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        why = "not a directory";
    else
        why = Escaped(ErrorText(error));
    Fail(notEntered, "cannot enter the library " + Escaped(library) + ": " + why);
}

// What a holder writes at the start of the lock file: its pid, its start
// time (FILETIME, as a number) and its user, so that a run that meets the
// lock can tell a run of romlist-job from anything else holding it.
struct Note {
    DWORD pid = 0;
    unsigned long long started = 0;
    std::string user;
};

unsigned long long StartTime(HANDLE process)
{
    FILETIME created {};
    FILETIME exited {};
    FILETIME kernel {};
    FILETIME user {};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return 0;
    return (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

std::wstring UserName()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return L"?";
    alignas(TOKEN_USER) unsigned char buffer[512];
    DWORD size = 0;
    std::wstring name = L"?";
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) {
        const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer);
        wchar_t account[256];
        wchar_t domain[256];
        DWORD accountSize = 256;
        DWORD domainSize = 256;
        SID_NAME_USE use {};
        if (LookupAccountSidW(nullptr, user->User.Sid, account, &accountSize, domain, &domainSize,
                              &use))
            name = domainSize > 0 ? std::wstring(domain) + L"\\" + account : account;
    }
    CloseHandle(token);
    return name;
}

bool WriteNote(HANDLE file)
{
    const std::string note = std::to_string(GetCurrentProcessId()) + " "
        + std::to_string(StartTime(GetCurrentProcess())) + " " + Escaped(UserName()) + "\r\n";
    OVERLAPPED at {};
    DWORD done = 0;
    if (!WriteFile(file, note.data(), static_cast<DWORD>(note.size()), &done, &at)
        || done != note.size())
        return false;
    LARGE_INTEGER end {};
    end.QuadPart = static_cast<LONGLONG>(note.size());
    return SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
}

bool ReadNote(HANDLE file, Note& note)
{
    char bytes[512];
    OVERLAPPED at {};
    DWORD done = 0;
    if (!ReadFile(file, bytes, sizeof bytes - 1, &done, &at))
        return false;
    bytes[done] = '\0';
    const std::string text(bytes, done);
    const std::size_t first = text.find(' ');
    const std::size_t second = first == std::string::npos ? first : text.find(' ', first + 1);
    const std::size_t end = text.find("\r\n");
    if (second == std::string::npos || end == std::string::npos || end < second)
        return false;
    char* stop = nullptr;
    const unsigned long pid = std::strtoul(text.c_str(), &stop, 10);
    if (stop != text.c_str() + first || pid == 0)
        return false;
    const unsigned long long started = std::strtoull(text.c_str() + first + 1, &stop, 10);
    if (stop != text.c_str() + second)
        return false;
    note.pid = static_cast<DWORD>(pid);
    note.started = started;
    note.user = text.substr(second + 1, end - second - 1);
    return true;
}

bool SameName(std::wstring_view path, std::wstring_view name)
{
    const std::size_t slash = path.find_last_of(L"\\/");
    const std::wstring_view last = slash == std::wstring_view::npos ? path : path.substr(slash + 1);
    return CompareStringOrdinal(last.data(), static_cast<int>(last.size()), name.data(),
                                static_cast<int>(name.size()), TRUE)
        == CSTR_EQUAL;
}

// The program that the note's pid names, when it runs: its image's path,
// and whether it is the run of romlist-job that wrote the note (the same
// start time). A process of another user that may not be opened is looked
// up in the list of processes, which names every image.
struct Holder {
    bool running = false;
    bool isJob = false;
    std::wstring image;
};

Holder HolderOf(const Note& note)
{
    Holder holder;
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, note.pid);
    if (process != nullptr) {
        DWORD code = 0;
        wchar_t image[MAX_PATH * 4];
        DWORD size = sizeof image / sizeof image[0];
        holder.running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
        if (QueryFullProcessImageNameW(process, 0, image, &size))
            holder.image.assign(image, size);
        holder.isJob = holder.running && SameName(holder.image, jobImage)
            && StartTime(process) == note.started;
        CloseHandle(process);
        return holder;
    }
    if (GetLastError() != ERROR_ACCESS_DENIED)
        return holder;
    const HANDLE list = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (list == INVALID_HANDLE_VALUE)
        return holder;
    PROCESSENTRY32W entry {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(list, &entry); more; more = Process32NextW(list, &entry)) {
        if (entry.th32ProcessID == note.pid) {
            holder.running = true;
            holder.image = entry.szExeFile;
            holder.isJob = SameName(holder.image, jobImage);
            break;
        }
    }
    CloseHandle(list);
    return holder;
}

// Only a disk file of its own serves as the lock file: never a link or a
// junction that leads elsewhere, nor a second name of another file.
bool FileOfItsOwn(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION information {};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &information)
        || (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
        || information.nNumberOfLinks != 1)
        return false;
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return true;
    FILE_ATTRIBUTE_TAG_INFO tag {};
    return GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag)
        && !IsReparseTagNameSurrogate(tag.ReparseTag);
}

// What the failure to lock says of a holder that is no run of romlist-job.
std::string HolderText(bool noted, const Note& note, const Holder& holder)
{
    if (!noted)
        return "(it names no holder)";
    if (!holder.running)
        return "(it names pid " + std::to_string(note.pid) + ", which is not running)";
    return "(pid " + std::to_string(note.pid)
        + (holder.image.empty() ? "" : ", " + Escaped(holder.image)) + ")";
}

// Takes the library's lock, or ends: 99 when a run of romlist-job holds
// it, 96 when anything else does or the file cannot serve. A holder that
// has just taken the lock may not have written its note yet, and one that
// is ending may let go at any moment: the run looks again for a while
// before it calls the holder no run, but it never waits for the lock.
HANDLE TakeLock()
{
    const std::string lockFile = Escaped(lockName);
    const std::string cannot = "cannot lock the library " + Escaped(shownLibrary) + ": ";
    std::string why;
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (attempt > 0)
            Sleep(50);
        // No delete sharing: while any run has the file open, nobody can
        // delete it and make a second file that another run would lock.
        const HANDLE file = CreateFileW(
            lockName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error != ERROR_SHARING_VIOLATION)
                Fail(notLocked,
                     cannot + "cannot make or open its lock file " + lockFile + ": "
                         + Escaped(ErrorText(error)));
            why = "its lock file " + lockFile + " is held open by another program, without sharing";
            continue;
        }
        if (!FileOfItsOwn(file)) {
            CloseHandle(file);
            Fail(notLocked,
                 cannot + "its lock file " + lockFile
                     + " is not a file of its own (a link, a junction or a second name)");
        }
        OVERLAPPED range {};
        range.OffsetHigh = lockOffsetHigh;
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                       &range)) {
            if (!WriteNote(file)) {
                const DWORD error = GetLastError();
                CloseHandle(file);
                Fail(notLocked,
                     cannot + "cannot write its lock file " + lockFile + ": "
                         + Escaped(ErrorText(error)));
            }
            return file;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
            CloseHandle(file);
            Fail(notLocked,
                 cannot + "its lock file " + lockFile
                     + " refuses the lock: " + Escaped(ErrorText(error)));
        }
        Note note;
        const bool noted = ReadNote(file, note);
        CloseHandle(file);
        const Holder holder = noted ? HolderOf(note) : Holder {};
        if (holder.isJob)
            Fail(skipped,
                 "skipped: another run of romlist in " + Escaped(shownLibrary)
                     + " holds its lock (pid " + std::to_string(note.pid) + ", user " + note.user
                     + ")");
        why = "its lock file " + lockFile + " is held by a program that is no run of romlist-job "
            + HolderText(noted, note, holder);
    }
    Fail(notLocked, cannot + why);
}

HANDLE OpenLog(const std::wstring& log)
{
    // Inherited by romlist as its standard error; appended to, and shared
    // for reading and writing as cmd's 2>> shares it.
    SECURITY_ATTRIBUTES inherited {sizeof inherited, nullptr, TRUE};
    const HANDLE file = CreateFileW(log.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        Fail(notStarted,
             "cannot open the log " + Escaped(log) + ": " + Escaped(ErrorText(GetLastError())));
    return file;
}

std::wstring RomlistBesideThis()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            Fail(notStarted,
                 "cannot start romlist: romlist-job.exe's own path is not known: "
                     + Escaped(ErrorText(GetLastError())));
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L"\\/") + 1) + L"romlist.exe";
}

// A standard handle of this program as romlist's: an inheritable copy, or
// none where this program has none (the Task Scheduler gives it no
// standard output).
HANDLE Inherited(DWORD which)
{
    const HANDLE own = GetStdHandle(which);
    HANDLE copy = nullptr;
    if (own == nullptr || own == INVALID_HANDLE_VALUE
        || !DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE,
                            DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

HANDLE romlist = nullptr;

// Ctrl+C and Ctrl+Break are romlist's: it ends at its next row and this
// program hands on its status. Closing the console, logging off and
// shutting down end this program once the handler returns, so it waits
// first for romlist, which cuts its list back to whole lines.
BOOL WINAPI OnConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && romlist != nullptr)
        WaitForSingleObject(romlist, INFINITE);
    return TRUE;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    SetErrorMode(SEM_FAILCRITICALERRORS);
    if (argc == 2 && std::wstring_view(argv[1]) == L"--help") {
        bool written = false;
        WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), std::string(usageLine) + usageText, written);
        if (!written)
            Fail(usageError, "cannot write the usage to standard output");
        return 0;
    }
    const Request request = ReadCommandLine(argc, argv);
    shownLibrary = request.library;
    EnterLibrary(request.library);
    const HANDLE lock = TakeLock();

    for (const auto& [letter, directory] : request.drives) {
        const std::wstring name = std::wstring(L"ROMLIST_DRIVE_") + letter;
        SetEnvironmentVariableW(name.c_str(), directory.c_str());
    }
    const HANDLE log = request.log.empty() ? Inherited(STD_ERROR_HANDLE) : OpenLog(request.log);
    const std::wstring program = RomlistBesideThis();
    const DWORD attributes = GetFileAttributesW(program.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        Fail(notStarted, "cannot start romlist: " + Escaped(program) + " is not there");

    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    // Should this program be ended from outside (the Task Scheduler's End),
    // romlist ends with it rather than run on without the lock.
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job != nullptr) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = Inherited(STD_INPUT_HANDLE);
    startup.hStdOutput = Inherited(STD_OUTPUT_HANDLE);
    startup.hStdError = log;
    // The command line is the program's own path alone, quoted (a Windows
    // path holds no quote); nothing of the caller's text reaches it.
    std::wstring line = L"\"" + program + L"\"";
    PROCESS_INFORMATION started {};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                        nullptr, nullptr, &startup, &started))
        Fail(notStarted,
             "cannot start romlist: " + Escaped(program) + ": "
                 + Escaped(ErrorText(GetLastError())));
    romlist = started.hProcess;
    if (job != nullptr)
        AssignProcessToJobObject(job, started.hProcess);
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    WaitForSingleObject(started.hProcess, INFINITE);
    DWORD status = notStarted;
    GetExitCodeProcess(started.hProcess, &status);
    CloseHandle(lock);
    ExitProcess(status);
}
