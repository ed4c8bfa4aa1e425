// The drive variables as the host holds them: each host part reads its own
// environment, so that a directory is named as the sysop wrote it.
#pragma once

// The value of ROMLIST_DRIVE_X for the capital letter X: on POSIX its bytes
// as they stand, on Windows its UTF-16 in UTF-8 (never the ANSI code page's
// reading of it). nullptr when the variable is unset; "" when it is set and
// empty. The text stays where it is until the variable's value changes.
// Windows reads each variable once in a run and remembers it; POSIX asks
// getenv each time, which costs no host call.
const char* DriveVariable(char letter);

// ---- For tests only: the program itself never calls this. ----

// Forgets the variables read, for a test that sets one between two names.
void ForgetDriveVariables();
