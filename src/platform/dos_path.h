// DOS names become host paths (doc/design.md section 1): the refused names, the
// drives and separators, the letter case, and the few resolutions that are
// remembered so that a name opened over and over costs no look-up.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/error_number.h"

// A host path as the DOS name spells it. Its first baseLength bytes (the
// drive's host directory, "/", or nothing for a name relative to the
// current directory) are host spelling and never resolved; the rest is the
// name's components joined by "/".
struct HostName {
    std::string path;
    std::size_t baseLength = 0;
};

// Builds the host path into name, keeping its storage from call to call.
// Returns none, badFileName (64) for a refused name (empty, "*", "?", a NUL
// byte, more than 255 bytes) or that of invalidDrive (68) for a drive with
// no ROMLIST_DRIVE_X directory. Makes no host call.
ErrorNumber BuildHostName(std::string_view dosName, HostName& name);

// Whether the name begins with a drive ("C:", either case).
bool HasDrive(std::string_view dosName);

// The host directory that the name's drive stands for (ROMLIST_DRIVE_X), or
// nullptr when the name has no drive or the drive no variable.
const char* DriveDirectory(std::string_view dosName);

// Whether two names are the same when the letters a to z are taken without
// their case; bytes 0x80 and up compare exactly.
bool SameIgnoringCase(std::string_view a, std::string_view b);

// The host path to use for the name, by the letter-case rule: component by
// component the exact spelling where that entry exists, else the
// all-capitals spelling, both looked up directly (one lstat each, no right
// to list the directory needed), else the first entry in byte order that
// matches ignoring case, from the directory's listing. A component that
// matches nothing, and every one after it, keeps its spelling; "." and ".."
// are kept as well. exactMissing: the caller has just found the name
// missing as spelled (its open said so), so the last component's exact
// spelling is not looked up again.
//
// Returns none, or the error number of a listing that was needed and did
// not come to its end: one refused (EACCES, EPERM: 75) cannot tell
// "missing" from "spelled otherwise", and one that failed while it was
// opened, read or closed (EIO on its read: 72, ESTALE: 71) cannot either,
// so the name must then be refused, never taken as missing.
ErrorNumber ResolveLetterCase(const HostName& name, std::string& resolved,
                              bool exactMissing = false);

// The remembered resolutions, keyed by the spelled name (its path and its
// base); their rules stand with their store in dos_path.cpp. A caller that
// finds a remembered path no longer opens forgets it and resolves afresh.
const std::string* RememberedResolution(const HostName& spelled);
void RememberResolution(const HostName& spelled, std::string_view resolvedPath);
void ForgetResolution(const HostName& spelled);
