#include "platform/windows/wide_path.h"

#include <array>

#include "platform/cp437.h"
#include "platform/dos_path.h"
#include "platform/failure_note.h"
#include "platform/windows/host_calls.h"

namespace {

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// The names DOS gave its devices; Windows still opens the device for any of
// them, in any directory and with any extension.
constexpr std::string_view deviceNames[]
    = {"CON",  "PRN",  "AUX",  "NUL",  "COM0", "COM1", "COM2",   "COM3",    "COM4",
       "COM5", "COM6", "COM7", "COM8", "COM9", "LPT0", "LPT1",   "LPT2",    "LPT3",
       "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9", "CONIN$", "CONOUT$", "CLOCK$"};

void AppendWide(std::wstring& path, std::string_view bytes)
{
    for (char c : bytes) {
        const auto byte = static_cast<uint8_t>(c);
        path.push_back(byte < 0x80 ? static_cast<wchar_t>(byte)
                                   : static_cast<wchar_t>(Cp437CodePoint(byte)));
    }
}

// The drive mapped by ROMLIST_DRIVE_X, as on POSIX; a variable that is unset
// or empty leaves the drive Windows' own.
bool DriveIsMapped(std::string_view dosName)
{
    const char* directory = DriveDirectory(dosName);
    return directory != nullptr && *directory != '\0';
}

const char* RefusedText(std::string_view dosName)
{
    if (dosName.empty())
        return "an empty name";
    if (dosName.size() > maxDosNameLength)
        return "a name longer than 255 bytes";
    return "a name that holds *, ? or a NUL byte";
}

bool IsWhole(std::wstring_view name)
{
    auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    if (name.size() >= 2 && separator(name[0]) && separator(name[1]))
        return true;
    return name.size() >= 3 && name[1] == L':' && separator(name[2]);
}

bool InDeviceNamespace(std::wstring_view full)
{
    return full.size() >= 4 && full[0] == L'\\' && full[1] == L'\\'
        && (full[2] == L'.' || full[2] == L'?') && full[3] == L'\\';
}

} // namespace

bool IsDeviceName(std::string_view dosName)
{
    std::size_t start = dosName.size();
    while (start > 0 && !IsSeparator(dosName[start - 1]) && !(start == 2 && dosName[1] == ':'))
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
    // The name as Windows reads it, before it is made whole.
    static std::wstring relative;
    relative.clear();
    if (DriveIsMapped(dosName)) {
        static HostName mapped;
        if (ErrorNumber error = BuildHostName(dosName, mapped); error != ErrorNumber::none)
            return NoteWhatWasWrong(error, dosName, RefusedText(dosName));
        AppendWide(relative, mapped.path);
    } else {
        AppendWide(relative, dosName);
    }
    name.whole = IsWhole(relative);
    // GetFullPathNameW joins the current directory (of the drive), takes
    // both separators, "." and "..", as Windows does for any program.
    static std::wstring full;
    if (full.empty())
        full.resize(MAX_PATH);
    for (;;) {
        const DWORD room = static_cast<DWORD>(full.size());
        const DWORD length = host.GetFullPathNameW(relative.c_str(), room, full.data(), nullptr);
        if (length == 0)
            return NoteWhatWasWrong(MapOsError(DosCode::pathNotFound), dosName,
                                    "a name that Windows cannot make a whole path of");
        if (length < room) {
            full.resize(length);
            break;
        }
        full.resize(length + 1);
    }
    if (InDeviceNamespace(full))
        return NoteWhatWasWrong(MapOsError(DosCode::accessDenied), dosName,
                                "a path of the device namespace, not a file");
    name.path.assign(L"\\\\?\\");
    if (full.size() >= 2 && full[0] == L'\\' && full[1] == L'\\')
        name.path.append(L"UNC\\").append(full, 2);
    else
        name.path.append(full);
    name.text.resize(full.size() * 3);
    name.text.resize(Utf8Of(full, name.text.data(), name.text.size()));
    // Keeps its room for the next name.
    full.resize(full.capacity());
    return ErrorNumber::none;
}

std::size_t Utf8Of(std::wstring_view text, char* out, std::size_t room)
{
    std::size_t length = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = static_cast<char16_t>(text[i]);
        if (c >= 0xd800 && c < 0xdc00 && i + 1 < text.size()) {
            const char32_t low = static_cast<char16_t>(text[i + 1]);
            if (low >= 0xdc00 && low < 0xe000) {
                c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
                ++i;
            }
        }
        std::array<char, 4> bytes {};
        std::size_t count;
        if (c < 0x80) {
            bytes[0] = static_cast<char>(c);
            count = 1;
        } else if (c < 0x800) {
            bytes[0] = static_cast<char>(0xc0 | (c >> 6));
            bytes[1] = static_cast<char>(0x80 | (c & 0x3f));
            count = 2;
        } else if (c < 0x10000) {
            bytes[0] = static_cast<char>(0xe0 | (c >> 12));
            bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            bytes[2] = static_cast<char>(0x80 | (c & 0x3f));
            count = 3;
        } else {
            bytes[0] = static_cast<char>(0xf0 | (c >> 18));
            bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3f));
            bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            bytes[3] = static_cast<char>(0x80 | (c & 0x3f));
            count = 4;
        }
        if (length + count > room)
            break;
        for (std::size_t b = 0; b < count; ++b)
            out[length++] = bytes[b];
    }
    return length;
}
