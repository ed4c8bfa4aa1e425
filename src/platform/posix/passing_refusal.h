// The passing refusal (doc/design.md section 2): an open made without
// blocking that meets a lease or delegation held elsewhere (an NFS server's
// delegation, a file server's oplock) is refused with EAGAIN while the
// holder is asked to give it up. Such a refusal is waited out, never
// reported at once and never taken for a refused access mode.
#pragma once

#include <sys/types.h>

// host.open(path, flags, mode), made again when interrupted; with
// O_NONBLOCK in flags, an open refused with EAGAIN or EWOULDBLOCK is made
// again after short waits, for up to the host's lease-break time
// (/proc/sys/fs/lease-break-time, 45 s when it cannot be read). The last
// result, errno as that open left it.
int OpenWaitingOutLeases(const char* path, int flags, mode_t mode);
