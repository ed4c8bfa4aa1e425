/*
 * Writes text to the standard handles: output in a loop that gives back 0 or a Windows error code,
 * error text through WriteWaiting with no result.
 */
#include "platform/standard_streams.h"

#include <algorithm>
#include <windows.h>

#include "platform/display.h"
#include "platform/windows/host_calls.h"

int WriteStandardOutput(std::string_view text)
{
    const HANDLE output = host.GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE)
        return ERROR_INVALID_HANDLE;
    while (!text.empty()) {
        DWORD n = 0;
        // The count is a DWORD, so a longer text goes in pieces of at most 1 GiB.
        const auto count = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
        if (!host.WriteStream(output, text.data(), count, &n, nullptr))
            return static_cast<int>(GetLastError());
        // A write that stores nothing would never end otherwise.
        if (n == 0)
            return ERROR_DISK_FULL;
        // A short write is no failure: the next turn sends what is left.
        text.remove_prefix(n);
    }
    return 0;
}

void WriteStandardError(std::string_view text)
{
    WriteWaiting(DescriptorOf(host.GetStdHandle(STD_ERROR_HANDLE)), text);
}
