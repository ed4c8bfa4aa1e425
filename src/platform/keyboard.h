// The keyboard during a run: the terminal's echo, line editing, suspend key
// and output flow control are off, so that keys typed meanwhile neither show
// nor stop the job and wait as type-ahead; the settings are restored at
// every end. Ctrl+C keeps giving SIGINT, the break key.
#pragma once

// Takes the terminal's keyboard when the process is in its foreground (a
// job in the background leaves the settings of the terminal alone). Returns
// whether it took it.
bool OpenKeyboard(int fd);

// Takes the keyboard of fd whatever the foreground; for tests with a pty.
bool TakeKeyboard(int fd);

// Restores the settings found when the keyboard was taken; idempotent.
void ReleaseKeyboard();

// Discards the type-ahead (the break key's end).
void FlushTypeAhead();

// Async-signal-safe: restores the settings, for the ends by SIGTERM, SIGHUP
// and SIGQUIT.
void ReleaseKeyboardFromSignal();
