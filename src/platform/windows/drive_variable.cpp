#include "platform/drive_variable.h"

#include <string>

#include "platform/windows/host_calls.h"
#include "platform/windows/utf8.h"

const char* DriveVariable(char letter)
{
    if (letter < 'A' || letter > 'Z')
        return nullptr;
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
            return nullptr;
        if (length < room)
            break;
        wide.resize(length);
    }
    static std::string read;
    read.resize(std::size_t {length} * 3);
    read.resize(Utf8Of(std::wstring_view(wide.data(), length), read.data(), read.size()));
    // Written only when it changed, so that a caller still holding the last
    // answer holds the same text.
    static std::string values[26];
    std::string& value = values[letter - 'A'];
    if (value != read)
        value = read;
    return value.c_str();
}
