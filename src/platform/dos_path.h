// DOS names become host paths (doc/design.md section 1): the refused names,
// the drives and the separators. The letter case is the host's own matter
// (platform/posix/letter_case.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/error_number.h"

// A host path as the DOS name spells it. Its first baseLength bytes (the
// drive's host directory, "/", or nothing for a name relative to the
// current directory) are host spelling and never resolved; the rest is the
// name's components joined by "/".
// The longest DOS name the file services take.
inline constexpr std::size_t maxDosNameLength = 255;

struct HostName {
    std::string path;
    std::size_t baseLength = 0;
};

// Whether the name is refused before any host call (badFileName, 64): empty,
// holding "*", "?" or a NUL byte, or longer than 255 bytes.
bool IsRefusedDosName(std::string_view dosName);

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

// The capital of an ASCII letter a to z; any other byte as it is.
char ToCapital(char c);

// The component of the DOS name at position, past any separators there,
// and position moved past it; empty when no component is left.
std::string_view NextComponent(std::string_view dosName, std::size_t& position);

// Appends a component to a host path, with the separator "/" between.
void AppendComponent(std::string& path, std::string_view component);
