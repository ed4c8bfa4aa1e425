// The process around a run: signal dispositions at start, the signals of a
// run, and the end of the process.
#pragma once

#include <csignal>
#include <cstdint>

// Called once at start, before anything is opened: each of the descriptors
// 0, 1 and 2 that is closed is opened on /dev/null (read/write), so that no
// file of the run can take one of them; one that cannot be ends the process
// at once with the error number of that open as its status. Then SIGPIPE and
// SIGXFSZ are ignored (a failing display or a file-size limit shows as an
// error, not a silent kill).
void StartProcess();

// The signals of a run, from OpenConsole to CloseConsole, unblocked whatever
// mask the caller left (it must not swallow Ctrl+C or SIGTERM). SIGINT
// (Ctrl+C, the break key) only sets *breakFlag. Every other signal whose
// default ends the process (SIGTERM, SIGHUP, SIGQUIT, SIGXCPU, SIGALRM,
// SIGUSR1, the real-time signals, ..., and those whose default dumps core:
// SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGSYS, SIGTRAP) first cuts the
// list line in progress away, hands the terminal back (its settings
// restored, the cursor shown, colours reset, never waiting long on a
// terminal nobody reads) and then takes its default action, a core dump
// included. The handlers run on a stack of their own, so a stack overflow
// is handled too. A stop (SIGTSTP, SIGTTIN, SIGTTOU) hands the terminal back
// before the process stops; SIGCONT takes it again in the foreground.
// SIGWINCH (the terminal's size changed) only tells the display, which draws
// the grid again at its next write. A signal ignored at start (nohup, a
// background job of a script) stays ignored.
void CatchSignals(volatile std::sig_atomic_t* breakFlag);

// Gives back the dispositions and the signal stack CatchSignals found;
// idempotent.
void ReleaseSignals();

// The list line being written: from its start (a byte position of the host
// descriptor fd) on, the file holds a piece of a line until the line is
// ended. A signal that ends the run meanwhile cuts the file back there, so
// that a list never ends in a piece ("1" of "17" would name area 1).
void MarkLineInProgress(int fd, uint64_t lineStart);
void ClearLineInProgress();

// Ends the process with the exit status; nothing of the program runs after.
[[noreturn]] void EndProcess(int status);

// Ends the process by the signal with its default action.
[[noreturn]] void EndProcessBySignal(int signal);

// ---- Between the layer's shared part and its host parts: nothing above
// the layer calls these. ----

// The list line in progress, as MarkLineInProgress left it: its descriptor
// (-1 for none), read before its start. Safe in a handler.
int LineInProgressFd();
int64_t LineInProgressStart();

// The host part's own end of the process, once the test hook has had its
// turn: the exit with the status, and the end by the signal with its
// default action (or the host's nearest to it).
[[noreturn]] void EndHostProcess(int status);
[[noreturn]] void EndHostProcessBySignal(int signal);

// ---- For tests only: the program itself never calls these. ----

// When set, the two ends above call this instead of ending the process (it
// must not return, for instance it throws). signal is 0 for an exit with
// status.
extern void (*processEndHook)(int status, int signal);
