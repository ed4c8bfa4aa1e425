#include "platform/posix/host_calls.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

// Constant-initialised: the table is whole before any code runs, a signal
// handler's included. The calls of variable arguments, and those that take
// more than the program hands them, are given as the program uses them.
constinit HostCalls host = {
    .open = +[](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    .stat = ::stat,
    .lstat = ::lstat,
    .fstat = ::fstat,
    .fstatat = ::fstatat,
    .opendir = ::opendir,
    .readdir = ::readdir,
    .closedir = ::closedir,
    .pread = ::pread,
    .pwrite = ::pwrite,
    .read = ::read,
    .write = ::write,
    .ftruncate = ::ftruncate,
    .unlinkat = ::unlinkat,
    .close = ::close,
    .fcntl = +[](int fd, int command, int argument) { return ::fcntl(fd, command, argument); },
    .poll = ::poll,
    .clockGettime = ::clock_gettime,
    .nanosleep = ::nanosleep,
    .windowSize = +[](int fd, winsize* size) { return ::ioctl(fd, TIOCGWINSZ, size); },
    .tcgetattr = ::tcgetattr,
    .tcsetattr = ::tcsetattr,
    .tcflush = ::tcflush,
    .tcgetpgrp = ::tcgetpgrp,
    .getpgrp = ::getpgrp,
    .sigaction = ::sigaction,
    .sigprocmask = ::sigprocmask,
    .sigaltstack = ::sigaltstack,
    .raise = ::raise,
    .resendToThread =
        +[](int signal, siginfo_t* info) {
            return static_cast<int>(
                ::syscall(SYS_rt_tgsigqueueinfo, ::getpid(), ::gettid(), signal, info));
        },
};

HostCallCount CountHostCalls()
{
    auto n = [](const auto& entry) { return entry.count.load(std::memory_order_relaxed); };
    HostCallCount count;
    count.open = n(host.open);
    count.stat = n(host.stat) + n(host.lstat) + n(host.fstat) + n(host.fstatat);
    count.scan = n(host.opendir);
    // write(2) is the screen's and the standard streams' (a list is a regular
    // file, written at positions).
    count.io = n(host.pread) + n(host.pwrite) + n(host.read) + n(host.ftruncate);
    count.close = n(host.close);
    count.unlink = n(host.unlinkat);
    return count;
}

uint64_t TotalHostCalls()
{
    const HostCallCount count = CountHostCalls();
    return count.open + count.stat + count.scan + count.io + count.close + count.unlink;
}

void ResetHostCallCounts()
{
    // Each entry copied back with its call and a count of 0.
    HostCalls fresh = host;
    auto zero = [](auto&... entries) { (entries.count.store(0, std::memory_order_relaxed), ...); };
    zero(fresh.open, fresh.stat, fresh.lstat, fresh.fstat, fresh.fstatat, fresh.opendir,
         fresh.readdir, fresh.closedir, fresh.pread, fresh.pwrite, fresh.read, fresh.write,
         fresh.ftruncate, fresh.unlinkat, fresh.close, fresh.fcntl, fresh.poll, fresh.clockGettime,
         fresh.nanosleep, fresh.windowSize, fresh.tcgetattr, fresh.tcsetattr, fresh.tcflush,
         fresh.tcgetpgrp, fresh.getpgrp, fresh.sigaction, fresh.sigprocmask, fresh.sigaltstack,
         fresh.raise, fresh.resendToThread);
    host = fresh;
}

// Every entry is in the list above: an entry added to the table and not to
// it would keep its count.
static_assert(sizeof(HostCalls) == 30 * sizeof(HostCall<int(int)>));
