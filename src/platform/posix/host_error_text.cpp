#include <cstring>

#include "platform/failure_note.h"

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
