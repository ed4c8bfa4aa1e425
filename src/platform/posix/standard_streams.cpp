#include "platform/standard_streams.h"

#include <cerrno>
#include <unistd.h>

#include "platform/display.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/interrupted.h"

int WriteStandardOutput(std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = MadeAgainWhenInterrupted(
            [&] { return host.write(STDOUT_FILENO, text.data(), text.size()); });
        if (n < 0)
            return errno;
        // A write that stores nothing (a full disk that says so only this
        // way) would never end otherwise.
        if (n == 0)
            return ENOSPC;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

void WriteStandardError(std::string_view text)
{
    WriteWaiting(STDERR_FILENO, text);
}
