// DOS names become Windows paths (doc/design.md sections 1 and 8): a DOS
// path is already one, but for a drive mapped by ROMLIST_DRIVE_X; the name
// is made whole and put in the \\?\ form, so that no 260-character limit
// applies; the letter case is the file system's own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/error_number.h"

struct WindowsName {
    std::wstring path; // the \\?\ form, for the host calls
    std::string text;  // the whole path in UTF-8, as a report names the file
    // Whether the name was whole as written (a drive and a root, or a
    // network path): only then does it stand for the same file whatever the
    // current directory is.
    bool whole = false;
};

// Builds name from the DOS name, keeping its storage from call to call.
// Returns none, badFileName (64) for a refused name (empty, "*", "?", a NUL
// byte, more than 255 bytes), or accessDenied (75) for a name that is a
// device (CON, NUL, AUX, PRN, COM1, LPT1, ..., with or without an extension,
// or a path of the device namespace, \\.\ or \\?\): a list or the area file
// must be a file. The refusal is noted (failure_note.h). The bytes of the
// name are code page 437's, as DOS took them.
ErrorNumber BuildWindowsName(std::string_view dosName, WindowsName& name);

// Whether the last component of the name is a DOS device's name.
bool IsDeviceName(std::string_view dosName);
