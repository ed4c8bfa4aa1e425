// The passing refusal (doc/design.md section 2): an open made without
// blocking that meets a lease or delegation held elsewhere (an NFS server's
// delegation, a file server's oplock) is refused with EAGAIN while the
// holder is asked to give it up. Such a refusal is waited out, never
// reported at once and never taken for a refused access mode.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <sys/types.h>

#include "platform/posix/host_calls.h"
#include "platform/posix/interrupted.h"

// The waits after a first open refused so: made again after short waits,
// for up to the host's lease-break time. Apart from the first open, which
// every record read makes and which is inlined.
int OpenAfterPassingRefusal(const char* path, int flags, mode_t mode);

// host.open(path, flags, mode), made again when interrupted; with
// O_NONBLOCK in flags, an open refused with EAGAIN or EWOULDBLOCK is made
// again after short waits, for up to the host's lease-break time
// (/proc/sys/fs/lease-break-time, 45 s when it cannot be read). The last
// result, errno as that open left it.
inline int OpenWaitingOutLeases(const char* path, int flags, mode_t mode)
{
    const int fd = MadeAgainWhenInterrupted([&] { return host.open(path, flags, mode); });
    if (fd >= 0 || (flags & O_NONBLOCK) == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
        return fd;
    return OpenAfterPassingRefusal(path, flags, mode);
}
