#include "platform/standard_streams.h"

#include <cerrno>
#include <unistd.h>

#include "platform/display.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/interrupted.h"

int WriteStandardOutput(std::string_view text)
{
    const Transfer written = ContinuedUntilWhole(text.size(), [&](std::size_t done) {
        return host.write(STDOUT_FILENO, text.data() + done, text.size() - done);
    });
    if (written.error != 0)
        return written.error;
    // A write that stores nothing is a full disk that says so only this way.
    return written.done < text.size() ? ENOSPC : 0;
}

void WriteStandardError(std::string_view text)
{
    WriteWaiting(STDERR_FILENO, text);
}
