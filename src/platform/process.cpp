#include "platform/process.h"

#include <atomic>

void (*processEndHook)(int status, int signal) = nullptr;

namespace {

// Read by the handlers, which run between any two instructions of the run:
// the start is stored before the descriptor and read after it, so that a
// descriptor seen is never paired with an older line's start.
static_assert(std::atomic<int64_t>::is_always_lock_free, "the handlers read it");
std::atomic<int> lineFd {-1};
std::atomic<int64_t> lineStart {0};

} // namespace

void MarkLineInProgress(int fd, uint64_t start)
{
    lineStart.store(static_cast<int64_t>(start));
    lineFd.store(fd);
}

void ClearLineInProgress()
{
    lineFd.store(-1);
}

int LineInProgressFd()
{
    return lineFd.load();
}

int64_t LineInProgressStart()
{
    return lineStart.load();
}

void EndProcess(int status)
{
    if (processEndHook != nullptr)
        processEndHook(status, 0);
    EndHostProcess(status);
}

void EndProcessBySignal(int signal)
{
    if (processEndHook != nullptr)
        processEndHook(0, signal);
    EndHostProcessBySignal(signal);
}
