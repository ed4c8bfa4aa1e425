// The signals whose default ends the process and that can be caught: the
// run catches every one of them (doc/design.md section 5), and the suites
// send them from this same table, so that a signal added here is caught and
// tested alike.
#pragma once

#include <csignal>

// Those that others send to end a run: a service manager's SIGTERM, a
// closed terminal's SIGHUP, a limit's SIGXCPU, a user's kill. (SIGQUIT and
// SIGXCPU dump core by default too.)
inline constexpr int endingSignals[] = {SIGTERM, SIGHUP,  SIGQUIT, SIGXCPU,   SIGALRM, SIGVTALRM,
                                        SIGPROF, SIGUSR1, SIGUSR2, SIGSTKFLT, SIGPOLL, SIGPWR};

// Those whose default dumps core and that a crash of the program's own
// raises, besides a watchdog's SIGABRT or a kill -SEGV.
inline constexpr int coreDumpSignals[]
    = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGSYS, SIGTRAP};

// Calls each(signal) for every one: the two tables above, then the
// real-time signals, SIGRTMIN to SIGRTMAX (not constants: the C library
// keeps the first few for itself).
template<typename Each> void ForEachEndingSignal(Each each)
{
    for (const int signal : endingSignals)
        each(signal);
    for (const int signal : coreDumpSignals)
        each(signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        each(signal);
}
