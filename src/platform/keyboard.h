// The keyboard during a run: the terminal's echo, line editing, suspend key
// and output flow control are off, so that keys typed meanwhile neither show
// nor stop the job and wait as type-ahead; the settings are restored at
// every end. Ctrl+C keeps giving SIGINT, the break key.
#pragma once

// Watches the terminal's keyboard for the run and takes it when the process
// is in its foreground (a job in the background leaves the settings of the
// terminal alone, and takes them when a SIGCONT finds it in the
// foreground). Returns whether it took it.
bool OpenKeyboard(int fd);

// Restores the settings found when the keyboard was taken, unless another
// job holds the terminal's foreground now; idempotent. Stops watching.
void ReleaseKeyboard();

// Discards the type-ahead (the break key's end).
void FlushTypeAhead();

// Whether another process group holds the terminal's foreground. A
// descriptor that is no controlling terminal of ours (a test's pty, a hung
// up terminal) counts as ours. Async-signal-safe.
bool OutsideForeground(int fd);

// Async-signal-safe, for the handlers. Release: the settings restored (as
// ReleaseKeyboard), for an end by a signal and before a stop. Retake, for
// SIGCONT: the keyboard taken again in the foreground; in the background
// the terminal's settings are no longer ours to restore.
void ReleaseKeyboardFromSignal();
void RetakeKeyboardFromSignal();

// ---- For tests only: the program itself never calls these. ----

// Takes the keyboard of fd whatever the foreground (a test's pty is no
// controlling terminal).
bool TakeKeyboard(int fd);
