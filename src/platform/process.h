// The process around a run: signal dispositions at start, the signals of a
// run, and the end of the process.
#pragma once

#include <csignal>

// Called once at start, before anything is opened: each of the descriptors
// 0, 1 and 2 that is closed is opened on /dev/null (read/write), so that no
// file of the run can take one of them; one that cannot be ends the process
// at once with the error number of that open as its status. Then SIGPIPE and
// SIGXFSZ are ignored (a failing display or a file-size limit shows as an
// error, not a silent kill).
void StartProcess();

// The signals of a run, from OpenConsole to CloseConsole. SIGINT (Ctrl+C,
// the break key) only sets *breakFlag. SIGTERM, SIGHUP and SIGQUIT hand the
// terminal back (its settings restored, the cursor shown, colours reset)
// and then take their default action. A signal ignored at start (nohup, a
// background job of a script) stays ignored.
void CatchSignals(volatile std::sig_atomic_t* breakFlag);

// Gives back the dispositions CatchSignals found; idempotent.
void ReleaseSignals();

// Ends the process with the exit status; nothing of the program runs after.
[[noreturn]] void EndProcess(int status);

// Ends the process by the signal with its default action.
[[noreturn]] void EndProcessBySignal(int signal);

// For tests: when set, the two ends above call this instead of ending the
// process (it must not return, for instance it throws). signal is 0 for an
// exit with status.
extern void (*processEndHook)(int status, int signal);
