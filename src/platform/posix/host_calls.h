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

// The table's entries, each as X(name, signature, kind): the struct, the
// counts by kind and every walk through the table (ForEachHostCall) are
// made from this one list, so that none of them can leave an entry out.
// kind is the entry's kind in HostCallCount, or uncounted.
// clang-format off
#define ROMLIST_HOST_CALLS(X) \
    /* Files and directories. */ \
    X(open, int(const char*, int, mode_t), open) \
    X(stat, int(const char*, struct stat*), stat) \
    X(lstat, int(const char*, struct stat*), stat) \
    X(fstat, int(int, struct stat*), stat) \
    X(fstatat, int(int, const char*, struct stat*, int), stat) \
    /* A directory read through counts once, at its opendir. */ \
    X(opendir, DIR*(const char*), scan) \
    X(readdir, dirent*(DIR*), uncounted) \
    X(closedir, int(DIR*), uncounted) \
    X(pread, ssize_t(int, void*, size_t, off_t), io) \
    X(pwrite, ssize_t(int, const void*, size_t, off_t), io) \
    X(read, ssize_t(int, void*, size_t), io) \
    /* The screen's and the standard streams' (a list is a regular file, */ \
    /* written at positions). */ \
    X(write, ssize_t(int, const void*, size_t), uncounted) \
    X(ftruncate, int(int, off_t), io) \
    /* The delete, in the list's directory as its descriptor pins it. */ \
    X(unlinkat, int(int, const char*, int), unlink) \
    X(close, int(int), close) \
    /* fcntl with an int argument or none (F_GETFD, F_GETFL, F_SETFL). */ \
    X(fcntl, int(int, int, int), uncounted) \
    /* Waiting and time. */ \
    X(poll, int(pollfd*, nfds_t, int), uncounted) \
    X(clockGettime, int(clockid_t, timespec*), uncounted) \
    X(nanosleep, int(const timespec*, timespec*), uncounted) \
    /* The terminal. */ \
    X(windowSize, int(int, winsize*), uncounted) /* ioctl TIOCGWINSZ */ \
    X(tcgetattr, int(int, termios*), uncounted) \
    X(tcsetattr, int(int, int, const termios*), uncounted) \
    X(tcflush, int(int, int), uncounted) \
    X(tcgetpgrp, pid_t(int), uncounted) \
    X(getpgrp, pid_t(), uncounted) \
    /* Signals. */ \
    X(sigaction, int(int, const struct sigaction*, struct sigaction*), uncounted) \
    X(sigprocmask, int(int, const sigset_t*, sigset_t*), uncounted) \
    X(sigaltstack, int(const stack_t*, stack_t*), uncounted) \
    X(raise, int(int), uncounted) \
    /* The signal sent again to the calling thread with the siginfo it */ \
    /* came with (rt_tgsigqueueinfo), so that a core names its real sender. */ \
    X(resendToThread, int(int, siginfo_t*), uncounted)
// clang-format on

struct HostCalls {
    ROMLIST_HOST_CALLS(ROMLIST_HOST_CALL_MEMBER)
};
extern HostCalls host;

// Hands visit(name, kind, entry) every entry of table in turn.
template<typename Visit>
void ForEachHostCall(HostCalls& table, Visit&& visit) {ROMLIST_HOST_CALLS(ROMLIST_HOST_CALL_VISIT)}

// The file services' calls by kind (HostCallCount, platform/host_call.h)
// are read from the table's counts: a record read is three calls (open,
// pread, close), a refused name none.
HostCallCount CountHostCalls();

// The sum of CountHostCalls().
uint64_t TotalHostCalls();

// Sets every count of the table to 0.
void ResetHostCallCounts();

// ---- For tests only: the program itself never calls these. ----

// Keeps the table for the length of a test (platform/host_call.h).
using HostCallsKept = TableKept<HostCalls, host>;
