#include "platform/posix/passing_refusal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

#include "platform/posix/host_calls.h"

namespace {

// An open refused with EAGAIN so many times, as while a lease is being
// given up, then made; the host's lease-break time cannot be read, so its
// default stands.
int refusalsLeft = 0;
int OpenWhileLeased(const char* path, int flags, mode_t mode)
{
    if (std::string_view(path) == "/proc/sys/fs/lease-break-time") {
        errno = ENOENT;
        return -1;
    }
    if (refusalsLeft > 0) {
        --refusalsLeft;
        errno = EAGAIN;
        return -1;
    }
    return open(path, flags, mode);
}

// A clock of the test's own that only the sleeps move on. Each wait is cut
// short by a signal so many times, each time a third of the way through
// what was asked, with the rest told back as the host tells it, and then
// made to its end.
int interruptionsPerWait = 0;
int interruptionsLeft = 0;
int64_t sleptNs = 0;
int64_t Nanoseconds(const timespec& t)
{
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}
int SleepCutShort(const timespec* wanted, timespec* rest)
{
    const int64_t asked = Nanoseconds(*wanted);
    if (interruptionsLeft > 0) {
        --interruptionsLeft;
        const int64_t slept = asked / 3;
        sleptNs += slept;
        const int64_t left = asked - slept;
        *rest
            = {static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
        errno = EINTR;
        return -1;
    }
    interruptionsLeft = interruptionsPerWait;
    sleptNs += asked;
    if (rest != nullptr)
        *rest = {};
    return 0;
}

// A wait between two tries that a signal cuts short goes on for what is
// left of it, never for its whole step again: five refusals wait 1, 2, 4,
// 8 and 16 ms, 31 ms in all, however often each wait is interrupted.
TEST(PassingRefusal, AWaitCutShortByASignalGoesOnForWhatIsLeftOfIt)
{
    for (int interruptions : {0, 1, 2, 3}) {
        SCOPED_TRACE(std::to_string(interruptions) + " interruptions of each wait");
        HostCallsKept kept;
        host.open.call = OpenWhileLeased;
        host.nanosleep.call = SleepCutShort;
        refusalsLeft = 5;
        interruptionsPerWait = interruptionsLeft = interruptions;
        sleptNs = 0;
        const int fd = OpenWaitingOutLeases("/dev/null", O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        close(fd);
        EXPECT_EQ(refusalsLeft, 0);
        EXPECT_EQ(sleptNs, 31'000'000);
        EXPECT_EQ(host.nanosleep.count.load(), 5u * static_cast<unsigned>(interruptions + 1));
    }
}

} // namespace
