// Host errors (errno) become DOS codes, and through them error numbers, by
// the table of doc/design.md section 3.
#pragma once

#include <optional>
#include <string_view>

#include "platform/error_number.h"

// What the failed host call was doing: the table's rows depend on it.
enum class HostOperation {
    open,   // opening or creating a file, and the look-ups on the way
    read,   // reading, the file length, the close of a file not written
    write,  // writing, the cut (a write of 0 bytes), the close of a written file
    remove, // deleting a file
};

// The DOS code of a host error: a pure function of its arguments. ENOENT
// gives file not found when the directory of the last component exists,
// else path not found. No code for a full disk on a write (ENOSPC, EDQUOT,
// EFBIG): DOS had none, its write just stored fewer bytes.
std::optional<DosCode> DosCodeOfHostError(int hostError, HostOperation operation,
                                          bool lastDirectoryExists);

// Whether the directory that holds the last component of the host path
// exists (one stat of it).
bool LastDirectoryExists(std::string_view hostPath);

// The error number of a failed host call: MapOsError of its DOS code, and
// diskFull where it has none. Where the code depends on it (ENOENT), the
// directory of the path's last component is looked at. The failure is
// noted with the path (failure_note.h), for the line that ends the run's
// report.
[[gnu::cold]] ErrorNumber ErrorNumberOfHostError(int hostError, HostOperation operation,
                                                 std::string_view hostPath);

// ---- For the host parts' tables, which share these steps: nothing above
// the layer calls them. ----

// A disk or a quota found full: at an open, a directory with no room for
// another entry, which DOS said was access denied; at a write no code, as
// DOS's write just stored fewer bytes (diskFull, 61); else general failure.
std::optional<DosCode> DiskFullCode(HostOperation operation);

// A device that failed to read or write: read fault, write fault, else
// general failure.
DosCode DeviceFaultCode(HostOperation operation);

// The host part's: whether the DOS code of the host error depends on
// whether the directory of the last component exists (POSIX's ENOENT is
// file not found or path not found by it; Windows tells the two itself).
bool CodeDependsOnTheDirectory(int hostError);
