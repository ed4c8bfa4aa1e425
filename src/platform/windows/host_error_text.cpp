#include <windows.h>

#include "platform/failure_note.h"
#include "platform/windows/host_calls.h"
#include "platform/windows/utf8.h"

const char* HostErrorText(int hostError, char* buffer, std::size_t size)
{
    // English first, as the C locale's texts are on POSIX, so that a report
    // reads the same on every machine; the system's own language where it
    // has no English texts. Into storage of the caller's: the end for lack
    // of memory has the line too.
    wchar_t text[512];
    constexpr DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    const auto code = static_cast<DWORD>(hostError);
    DWORD length
        = host.FormatMessageW(flags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                              text, sizeof text / sizeof text[0]);
    if (length == 0)
        length = host.FormatMessageW(flags, nullptr, code, 0, text, sizeof text / sizeof text[0]);
    if (length == 0)
        return "unknown error";
    // Windows' texts end with a full stop and a line end; the detail line
    // ends with neither before its own.
    while (length > 0
           && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' '
               || text[length - 1] == L'.'))
        --length;
    const std::size_t bytes = Utf8Of(std::wstring_view(text, length), buffer, size - 1);
    buffer[bytes] = '\0';
    return buffer;
}
