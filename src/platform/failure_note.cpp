#include "platform/failure_note.h"

#include <algorithm>
#include <cstring>

FailureNote failureNote;

void SetNotedPath(NotedPath& noted, std::string_view path)
{
    noted.cut = path.size() > maxNotedPath;
    noted.length = std::min(path.size(), maxNotedPath);
    std::memcpy(noted.bytes, path.data(), noted.length);
}

ErrorNumber NoteHostFailure(ErrorNumber number, int hostError, std::string_view path)
{
    failureNote.number = number;
    failureNote.hostError = hostError;
    failureNote.what = nullptr;
    SetNotedPath(failureNote.path, path);
    return number;
}

ErrorNumber NoteWhatWasWrong(ErrorNumber number, std::string_view path, const char* what)
{
    failureNote.number = number;
    failureNote.hostError = 0;
    failureNote.what = what;
    SetNotedPath(failureNote.path, path);
    return number;
}

void ForgetFailure()
{
    failureNote.number = ErrorNumber::none;
}

namespace {

// strerror_r comes in two forms: the GNU one gives back the text (which may
// be static), the POSIX one fills the buffer and gives back 0.
[[maybe_unused]] const char* TextOf(const char* text, const char*)
{
    return text;
}
[[maybe_unused]] const char* TextOf(int result, const char* buffer)
{
    return result == 0 ? buffer : "unknown error";
}

} // namespace

const char* HostErrorText(int hostError, char* buffer, std::size_t size)
{
    // The program never sets a locale: the texts are the C locale's, and no
    // message catalogue is loaded.
    buffer[0] = '\0';
    return TextOf(strerror_r(hostError, buffer, size), buffer);
}
