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
    return CountByKind(host);
}

uint64_t TotalHostCalls()
{
    return TotalOf(CountHostCalls());
}

void ResetHostCallCounts()
{
    ZeroCounts(host);
}
