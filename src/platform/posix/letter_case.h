// The letter case of DOS names on a host whose names are case-sensitive
// (doc/design.md section 1): the spelling of each component that exists,
// and the few resolutions that are remembered so that a name opened over
// and over costs no look-up.
#pragma once

#include <string>

#include "platform/dos_path.h"
#include "platform/error_number.h"

// The host path to use for the name, by the letter-case rule: component by
// component the exact spelling where that entry exists, else the
// all-capitals spelling, both looked up directly (one lstat each, no right
// to list the directory needed), else the first entry in byte order that
// matches ignoring case, from the directory's listing. A component that
// matches nothing, and every one after it, keeps its spelling; "." and ".."
// are kept as well. exactMissing: the caller has just found the name
// missing as spelled by a call that follows no link in its last component
// (an open that follows one says ENOENT for a link to nothing too), so the
// last component's exact spelling is not looked up again.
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
