// The area file, baseDir + "\MWORK\FAREA.DAT": one 4096-byte record per file
// area, read through a single record buffer. The file is opened afresh for
// every record and closed again, so every read sees it as it is now.
#pragma once

#include <cstdint>
#include <span>

#include "common/fatal.h"

#include "platform/dos_file.h"

inline constexpr uint32_t areaRecordLength = 4096;
inline constexpr uint32_t offlineCdOffset = 1272;

// The record read last; it keeps its contents after the file is closed.
extern uint8_t areaRecord[areaRecordLength];

// For n >= 1: opens the area file and reads record n into areaRecord; the
// file stays open until CloseAreaFile. For n < 1: nothing at all. Until the
// records are counted a missing area file is created empty, and a FIFO or a
// socket is refused (75); after the count a missing one ends the run with 53,
// and a record at or below the count that comes back short (the file cut
// under the run) with 62.
void LoadArea(int32_t n);

// The number of whole records of the open area file. With no area file open
// the run ends with fileNotOpen (52).
int32_t AreaCount();

// For a list just opened and not yet cut: takes the area file's identity as
// it stands now (one stat of its path) and ends the run with access denied
// (75) when the list is the area file under another name, the list then
// closed as it is and list noHandle. An area file missing now is no report
// here; its next open reports it.
void KeepAreaFileFromList(Handle& list);

void CloseAreaFile();

// The offlineCd field of the record in the buffer (16-bit little-endian).
int16_t AreaOfflineCd();

// The names of the area file's steps, for the line that follows a report.
std::span<const StepName> AreaStepNames();

// ---- For tests only: the program itself never calls these. ----

// Closes the area file and forgets what the run knows of it (that its
// records were counted), as at the start of a run.
void ForgetAreaFile();
