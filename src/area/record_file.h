// Files of fixed-length records: opened without excluding anyone, read one
// record at a time.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dos_file.h"

struct RecordFile {
    Handle handle = noHandle;
    uint32_t recordLength = 0;
    // The access mode that opened the file last: the next open tries it
    // first, so that a file that opens only read-only pays for the two
    // refused modes once, not at every record.
    Access lastAccess = Access::readWrite;
};

// What an open does when the file is missing: creates it empty, or ends the
// run with 53 (file not found).
enum class IfMissing { create, refuse };

// Opens the file read/write, else write-only, else read-only, as DOS was
// asked in turn; the mode that opened it last is tried first, and only when
// that one is refused are the three tried in that order. A missing file in
// an existing directory is created empty and opened again, or refused, as
// ifMissing says. Ends the run with the last refusal.
void OpenRecordFile(RecordFile& file, std::string_view path, uint32_t recordLength,
                    IfMissing ifMissing);

// Reads record n (from 1) into buffer[0..length); what lies beyond the end of
// the file reads as 0x00. Ends the run with 63 for a record number below 1 or
// one whose position does not fit 32 bits.
void ReadRecord(RecordFile& file, int32_t n, uint8_t* buffer, uint32_t length);

// The length of the file in bytes.
uint64_t FileLength(RecordFile& file);
