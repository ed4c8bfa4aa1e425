// The table of host calls: every call that the POSIX part makes of its host
// goes through one entry of it, the real call by default, and is counted
// there. Tests replace entries for the length of a test (HostCallsKept) to
// hand a call any answer a host can give: an interruption after the call
// took effect, a read in pieces, a file renamed between two calls. The run
// itself never replaces one. (doc/design.md, "The host-call table".)
#pragma once

#include <csignal>
#include <cstdint>
#include <ctime>
#include <dirent.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

#include "platform/host_call.h"

struct HostCalls {
    // Files and directories.
    HostCall<int(const char*, int, mode_t)> open;
    HostCall<int(const char*, struct stat*)> stat;
    HostCall<int(const char*, struct stat*)> lstat;
    HostCall<int(int, struct stat*)> fstat;
    HostCall<int(int, const char*, struct stat*, int)> fstatat;
    HostCall<DIR*(const char*)> opendir;
    HostCall<dirent*(DIR*)> readdir;
    HostCall<int(DIR*)> closedir;
    HostCall<ssize_t(int, void*, size_t, off_t)> pread;
    HostCall<ssize_t(int, const void*, size_t, off_t)> pwrite;
    HostCall<ssize_t(int, void*, size_t)> read;
    HostCall<ssize_t(int, const void*, size_t)> write;
    HostCall<int(int, off_t)> ftruncate;
    // The delete, in the list's directory as its descriptor pins it.
    HostCall<int(int, const char*, int)> unlinkat;
    HostCall<int(int)> close;
    // fcntl with an int argument or none (F_GETFD, F_GETFL, F_SETFL).
    HostCall<int(int, int, int)> fcntl;
    // Waiting and time.
    HostCall<int(pollfd*, nfds_t, int)> poll;
    HostCall<int(clockid_t, timespec*)> clockGettime;
    HostCall<int(const timespec*, timespec*)> nanosleep;
    // The terminal.
    HostCall<int(int, winsize*)> windowSize; // ioctl TIOCGWINSZ
    HostCall<int(int, termios*)> tcgetattr;
    HostCall<int(int, int, const termios*)> tcsetattr;
    HostCall<int(int, int)> tcflush;
    HostCall<pid_t(int)> tcgetpgrp;
    HostCall<pid_t()> getpgrp;
    // Signals.
    HostCall<int(int, const struct sigaction*, struct sigaction*)> sigaction;
    HostCall<int(int, const sigset_t*, sigset_t*)> sigprocmask;
    HostCall<int(const stack_t*, stack_t*)> sigaltstack;
    HostCall<int(int)> raise;
    // The signal sent again to the calling thread with the siginfo it came
    // with (rt_tgsigqueueinfo), so that a core names its real sender.
    HostCall<int(int, siginfo_t*)> resendToThread;
};
extern HostCalls host;

// The file services' calls by kind, as the tests and the fuzz targets
// measure what an operation costs (a record read is three calls, a refused
// name none): read from the table's counts.
struct HostCallCount {
    uint64_t open = 0;   // open
    uint64_t stat = 0;   // stat, lstat, fstat, fstatat
    uint64_t scan = 0;   // a directory read through (opendir to closedir)
    uint64_t io = 0;     // pread, pwrite, read, ftruncate (write is the screen's)
    uint64_t close = 0;  // close
    uint64_t unlink = 0; // unlinkat
};
HostCallCount CountHostCalls();

// The sum of CountHostCalls().
uint64_t TotalHostCalls();

// Sets every count of the table to 0.
void ResetHostCallCounts();

// ---- For tests only: the program itself never calls these. ----

// Keeps the table for the length of a test (platform/host_call.h).
using HostCallsKept = TableKept<HostCalls, host>;
