#include "platform/drive_variable.h"

#include <string>

#include "platform/windows/host_calls.h"
#include "platform/windows/utf8.h"

namespace {

// Each letter's variable as the run read it. A process's environment
// changes only by its own doing, and the run sets none, so a variable is
// read at the first name with its drive and not at every record read (two
// calls of the host each: the error cleared, the value asked).
struct Remembered {
    bool read = false;
    bool set = false;
    std::string value;
};
Remembered remembered[26];

// The variable in UTF-8 into value; false when it is unset.
bool ReadDriveVariable(char letter, std::string& value)
{
    wchar_t variable[] = L"ROMLIST_DRIVE_X";
    variable[std::size(variable) - 2] = static_cast<wchar_t>(letter);
    static std::wstring wide(MAX_PATH, L'\0');
    DWORD length = 0;
    for (;;) {
        const DWORD room = static_cast<DWORD>(wide.size());
        // A set but empty variable is 0 too, without the error set.
        SetLastError(ERROR_SUCCESS);
        length = host.GetEnvironmentVariableW(variable, wide.data(), room);
        if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND)
            return false;
        if (length < room)
            break;
        wide.resize(length);
    }
    std::string read(std::size_t {length} * 3, '\0');
    read.resize(Utf8Of(std::wstring_view(wide.data(), length), read.data(), read.size()));
    // Written only when it changed, so that a caller still holding the last
    // answer holds the same text.
    if (value != read)
        value = read;
    return true;
}

} // namespace

const char* DriveVariable(char letter)
{
    if (letter < 'A' || letter > 'Z')
        return nullptr;
    Remembered& r = remembered[letter - 'A'];
    if (!r.read) {
        r.set = ReadDriveVariable(letter, r.value);
        r.read = true;
    }
    return r.set ? r.value.c_str() : nullptr;
}

void ForgetDriveVariables()
{
    for (Remembered& r : remembered)
        r.read = false;
}
