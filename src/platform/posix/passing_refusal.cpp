#include "platform/posix/passing_refusal.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>

#include "platform/posix/host_calls.h"
#include "platform/posix/interrupted.h"

namespace {

bool IsPassing(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

// The kernel's own bound on a lease being given up, in milliseconds: after
// it the kernel takes the lease away itself, so a refusal that outlasts it
// is no passing one. Read only when an open is refused so, never per record.
long LeaseBreakMilliseconds()
{
    constexpr long whenUnknown = 45;
    const int fd = MadeAgainWhenInterrupted([] {
        return host.open("/proc/sys/fs/lease-break-time", O_RDONLY | O_CLOEXEC | O_NOCTTY, 0);
    });
    if (fd < 0)
        return whenUnknown * 1000;
    char text[24];
    const Transfer got = ContinuedUntilWhole(sizeof text, [&](std::size_t done) {
        return host.read(fd, text + done, sizeof text - done);
    });
    ClosedEvenWhenInterrupted([&] { return host.close(fd); });
    long seconds = 0;
    std::size_t i = 0;
    // Capped at a day: a value past it could only overflow the sum of waits.
    for (; i < got.done && text[i] >= '0' && text[i] <= '9' && seconds < 86400; ++i)
        seconds = seconds * 10 + (text[i] - '0');
    return (i == 0 ? whenUnknown : seconds) * 1000;
}

// A wait of that many milliseconds; one cut short by a signal is continued
// with what was left of it.
void Wait(long milliseconds)
{
    timespec left {milliseconds / 1000, milliseconds % 1000 * 1'000'000};
    MadeAgainWhenInterrupted([&] {
        timespec rest {};
        const int result = host.nanosleep(&left, &rest);
        left = rest;
        return result;
    });
}

} // namespace

int OpenAfterPassingRefusal(const char* path, int flags, mode_t mode)
{
    const auto openOnce
        = [&] { return MadeAgainWhenInterrupted([&] { return host.open(path, flags, mode); }); };
    int fd = -1;
    // The holder usually lets go at once, when its signal comes: the first
    // waits are short, the later ones no longer than a tenth of a second.
    const long limit = LeaseBreakMilliseconds();
    long waited = 0;
    long step = 1;
    do {
        Wait(step);
        waited += step;
        step = step * 2 < 100 ? step * 2 : 100;
        fd = openOnce();
    } while (fd < 0 && IsPassing(errno) && waited < limit);
    return fd;
}
