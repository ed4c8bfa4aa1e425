#include "platform/windows/wide_path.h"

#include <algorithm>

#include "platform/cp437.h"
#include "platform/dos_path.h"
#include "platform/failure_note.h"
#include "platform/host_error.h"
#include "platform/windows/host_calls.h"
#include "platform/windows/utf8.h"

namespace {

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

bool IsWideSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// The names DOS gave its devices; Windows still opens the device for any of
// them, in any directory and with any extension.
constexpr std::string_view deviceNames[]
    = {"CON",  "PRN",  "AUX",  "NUL",  "COM0", "COM1", "COM2",   "COM3",    "COM4",
       "COM5", "COM6", "COM7", "COM8", "COM9", "LPT0", "LPT1",   "LPT2",    "LPT3",
       "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9", "CONIN$", "CONOUT$", "CLOCK$"};

// A DOS name's bytes, read as code page 437 as DOS read them.
void AppendWide(std::wstring& path, std::string_view bytes)
{
    for (char c : bytes) {
        const auto byte = static_cast<uint8_t>(c);
        path.push_back(byte < 0x80 ? static_cast<wchar_t>(byte)
                                   : static_cast<wchar_t>(Cp437CodePoint(byte)));
    }
}

const char* RefusedText(std::string_view dosName)
{
    if (dosName.empty())
        return "an empty name";
    if (dosName.size() > maxDosNameLength)
        return "a name longer than 255 bytes";
    return "a name that holds *, ? or a NUL byte";
}

// What was wrong with a drive whose variable is set but empty, in static
// storage.
const char* EmptyDriveText(std::string_view dosName)
{
    static char text[] = "the variable ROMLIST_DRIVE_? is empty";
    text[std::string_view("the variable ROMLIST_DRIVE_").size()] = ToCapital(dosName[0]);
    return text;
}

bool IsWhole(std::wstring_view name)
{
    if (name.size() >= 2 && IsWideSeparator(name[0]) && IsWideSeparator(name[1]))
        return true;
    return name.size() >= 3 && name[1] == L':' && IsWideSeparator(name[2]);
}

bool InDeviceNamespace(std::wstring_view full)
{
    return full.size() >= 4 && full[0] == L'\\' && full[1] == L'\\'
        && (full[2] == L'.' || full[2] == L'?') && full[3] == L'\\';
}

// A directory in the \\?\ form (\\?\C:\..., \\?\UNC\server\share\...):
// Windows takes it as it stands and normalises nothing in it.
bool InVerbatimForm(std::wstring_view path)
{
    return path.size() >= 4 && path.substr(0, 4) == L"\\\\?\\";
}

// How much of a path in the \\?\ form is its root, the separator after it
// included: \\?\C:\, \\?\UNC\server\share\, \\?\Volume{...}\.
std::size_t VerbatimRootLength(std::wstring_view path)
{
    const bool network = path.size() >= 8 && (path[4] == L'U' || path[4] == L'u')
        && (path[5] == L'N' || path[5] == L'n') && (path[6] == L'C' || path[6] == L'c')
        && path[7] == L'\\';
    std::size_t end = network ? 8 : 4;
    for (int part = 0; part < (network ? 2 : 1); ++part) {
        while (end < path.size() && !IsWideSeparator(path[end]))
            ++end;
        if (end < path.size())
            ++end;
    }
    return end;
}

// The whole path of relative by Windows' own rules (the current directory
// of the drive joined, both separators, "." and ".."), into full.
bool MakeWhole(const std::wstring& relative, std::wstring& full)
{
    // All the room it has: a second call only for a path longer than any
    // before.
    full.resize(std::max<std::size_t>(full.capacity(), MAX_PATH));
    for (;;) {
        const DWORD room = static_cast<DWORD>(full.size());
        const DWORD length = host.GetFullPathNameW(relative.c_str(), room, full.data(), nullptr);
        if (length == 0)
            return false;
        if (length < room) {
            full.resize(length);
            return true;
        }
        full.resize(length + 1);
    }
}

// The \\?\ form of a whole path, so that no 260-character limit applies.
void AssignLongForm(std::wstring& path, std::wstring_view full)
{
    path.assign(L"\\\\?\\");
    if (full.size() >= 2 && full[0] == L'\\' && full[1] == L'\\')
        path.append(L"UNC\\").append(full.substr(2));
    else
        path.append(full);
}

void AssignUtf8(std::string& text, std::wstring_view path)
{
    text.resize(path.size() * 3);
    text.resize(Utf8Of(path, text.data(), text.size()));
}

// Whether the directory that a ".." leaves is there (called with it in the
// \\?\ form, named in a report as shown): a missing one, or a file, is path
// not found as on DOS and POSIX, never normalised away.
ErrorNumber CheckLeftDirectory(const std::wstring& longForm, std::wstring_view shown)
{
    const DWORD attributes = host.GetFileAttributesW(longForm.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return ErrorNumber::none;
    DWORD error = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_PATH_NOT_FOUND;
    if (error == ERROR_FILE_NOT_FOUND)
        error = ERROR_PATH_NOT_FOUND;
    static std::string text;
    AssignUtf8(text, shown);
    return ErrorNumberOfHostError(static_cast<int>(error), HostOperation::open, text);
}

// Checks the directory before each ".." of a name that Windows makes whole:
// GetFullPathNameW would take "NOSUCH\.." away as text. A name without
// ".." costs nothing here.
ErrorNumber CheckEachLeftDirectory(const std::wstring& relative, std::string_view dosName)
{
    static std::wstring before;
    static std::wstring full;
    static std::wstring longForm;
    std::size_t start = 0;
    while (start < relative.size()) {
        std::size_t end = start;
        while (end < relative.size() && !IsWideSeparator(relative[end]))
            ++end;
        if (relative.compare(start, end - start, L"..") == 0) {
            before.assign(relative, 0, start);
            // "X:\" stays whole: "X:" alone is the drive's current directory.
            while (before.size() > 1 && IsWideSeparator(before.back())
                   && before[before.size() - 2] != L':')
                before.pop_back();
            if (before.empty())
                before = L".";
            if (!MakeWhole(before, full))
                return NoteWhatWasWrong(MapOsError(DosCode::pathNotFound), dosName,
                                        "a name that Windows cannot make a whole path of");
            AssignLongForm(longForm, full);
            if (ErrorNumber error = CheckLeftDirectory(longForm, full); error != ErrorNumber::none)
                return error;
        }
        start = end + 1;
    }
    return ErrorNumber::none;
}

// Takes the last component off a path in the \\?\ form, its separator too,
// but never its root.
void LeaveDirectory(std::wstring& path, std::size_t root)
{
    while (path.size() > root && !IsWideSeparator(path.back()))
        path.pop_back();
    while (path.size() > root && IsWideSeparator(path.back()))
        path.pop_back();
}

// The DOS components after a directory in the \\?\ form, taken in order:
// "." is none, ".." leaves the directory once it is known to be one, never
// above the root.
ErrorNumber AppendVerbatim(std::wstring& path, std::string_view rest)
{
    std::size_t root = VerbatimRootLength(path);
    if (root == path.size() && !IsWideSeparator(path.back())) {
        path.push_back(L'\\');
        root = path.size();
    }
    while (path.size() > root && IsWideSeparator(path.back()))
        path.pop_back();
    std::size_t position = 0;
    for (std::string_view component = NextComponent(rest, position); !component.empty();
         component = NextComponent(rest, position)) {
        if (component == ".")
            continue;
        if (component == "..") {
            if (ErrorNumber error = CheckLeftDirectory(path, path); error != ErrorNumber::none)
                return error;
            LeaveDirectory(path, root);
            continue;
        }
        if (!IsWideSeparator(path.back()))
            path.push_back(L'\\');
        AppendWide(path, component);
    }
    return ErrorNumber::none;
}

} // namespace

bool IsDeviceName(std::string_view dosName)
{
    std::size_t start = dosName.size();
    while (start > 0 && !IsSeparator(dosName[start - 1]) && !(start == 2 && HasDrive(dosName)))
        --start;
    std::string_view base = dosName.substr(start);
    base = base.substr(0, base.find('.'));
    while (!base.empty() && (base.back() == ' ' || base.back() == ':'))
        base.remove_suffix(1);
    for (std::string_view device : deviceNames) {
        if (SameIgnoringCase(base, device))
            return true;
    }
    return false;
}

ErrorNumber BuildWindowsName(std::string_view dosName, WindowsName& name)
{
    if (IsRefusedDosName(dosName))
        return NoteWhatWasWrong(ErrorNumber::badFileName, dosName, RefusedText(dosName));
    if (IsDeviceName(dosName))
        return NoteWhatWasWrong(MapOsError(DosCode::accessDenied), dosName,
                                "a device (CON, NUL, COM1, ...), not a file");
    // The name as Windows reads it, before it is made whole: the drive's
    // directory as the variable holds it, the DOS name's bytes code page
    // 437's.
    static std::wstring relative;
    relative.clear();
    const char* directory = DriveDirectory(dosName);
    if (directory != nullptr) {
        if (*directory == '\0')
            return NoteWhatWasWrong(MapOsError(DosCode::invalidDrive), dosName,
                                    EmptyDriveText(dosName));
        AppendUtf16(relative, directory);
        const std::string_view rest = dosName.substr(2);
        if (InVerbatimForm(relative)) {
            name.whole = true;
            if (ErrorNumber error = AppendVerbatim(relative, rest); error != ErrorNumber::none)
                return error;
            name.path.assign(relative);
            AssignUtf8(name.text, relative);
            return ErrorNumber::none;
        }
        if (!rest.empty() && !IsSeparator(rest[0]) && !IsWideSeparator(relative.back()))
            relative.push_back(L'\\');
        AppendWide(relative, rest);
    } else {
        // "é:" is no drive (drives are A to Z): a name in the current
        // directory, which Windows would otherwise take for a drive.
        if (!HasDrive(dosName) && dosName.size() >= 2 && dosName[1] == ':')
            relative.assign(L".\\");
        AppendWide(relative, dosName);
    }
    name.whole = IsWhole(relative);
    if (ErrorNumber error = CheckEachLeftDirectory(relative, dosName); error != ErrorNumber::none)
        return error;
    static std::wstring full;
    if (!MakeWhole(relative, full))
        return NoteWhatWasWrong(MapOsError(DosCode::pathNotFound), dosName,
                                "a name that Windows cannot make a whole path of");
    if (InDeviceNamespace(full))
        return NoteWhatWasWrong(MapOsError(DosCode::accessDenied), dosName,
                                "a path of the device namespace, not a file");
    AssignLongForm(name.path, full);
    AssignUtf8(name.text, full);
    return ErrorNumber::none;
}
