// For tests: the moment by which a wait must be over, and the wait for a
// child's end that keeps it. Every wait of the tests has one, so that a hung
// run fails with what was waited for instead of holding the suite until the
// test runner's own timeout.
#pragma once

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <sys/types.h>
#include <sys/wait.h>

struct Deadline {
    long long atMs; // on the monotonic clock
};

inline long long MonotonicMs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

inline Deadline DeadlineIn(int ms)
{
    return {MonotonicMs() + ms};
}

// The milliseconds left, 0 once the deadline has passed.
inline int MsLeft(Deadline deadline)
{
    const long long left = deadline.atMs - MonotonicMs();
    return left > 0 ? static_cast<int>(left) : 0;
}

inline bool Passed(Deadline deadline)
{
    return MsLeft(deadline) == 0;
}

// How long a whole run of a built program may take: far beyond the slowest
// run of the suites (a few seconds, more under an emulator or the
// sanitizers), and below the test runner's timeout of 600 s.
inline constexpr int runDeadlineMs = 240'000;
// How long a test waits for a row or a state that comes early in a run.
inline constexpr int stepDeadlineMs = 60'000;

// Whether the child ended by the deadline; its wait status then.
inline bool WaitForEnd(pid_t pid, Deadline until, int& wstatus)
{
    // Called once its output is at its end, when it is most likely ending
    // already: the first looks come soon after one another.
    long pauseNs = 50'000;
    for (;;) {
        const pid_t ended = waitpid(pid, &wstatus, WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR))
            return true;
        if (Passed(until))
            return false;
        timespec pause {0, pauseNs};
        nanosleep(&pause, nullptr);
        pauseNs = std::min(pauseNs * 2, 10'000'000L);
    }
}
