// The process around a run: signal dispositions at start, and the end of
// the process.
#pragma once

// Called once at start: SIGPIPE and SIGXFSZ ignored (a failing display or a
// file-size limit shows as an error, not a silent kill).
void StartProcess();

// Ends the process with the exit status; nothing of the program runs after.
[[noreturn]] void EndProcess(int status);

// Ends the process by the signal with its default action.
[[noreturn]] void EndProcessBySignal(int signal);

// For tests: when set, the two ends above call this instead of ending the
// process (it must not return, for instance it throws). signal is 0 for an
// exit with status.
extern void (*processEndHook)(int status, int signal);
