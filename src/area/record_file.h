// Files of fixed-length records: opened without excluding anyone, read one
// record at a time.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dos_file.h"

struct RecordFile {
    Handle handle = noHandle;
    uint32_t recordLength = 0;
};

// What an open does when the file is missing: creates it empty, or ends the
// run with 53 (file not found).
enum class IfMissing { create, refuse };

// Opens the file read-only, as a file that is never written needs; only
// when that is refused (but by a lease that outlasted its break time) are
// read/write and then write-only asked, as DOS was asked in turn, so that
// every outcome is the DOS order's (a file that may only be written, or
// that another program's share mode lets only be written, opens write-only,
// and its read is refused). A missing file in an existing directory is created empty and
// opened again, or refused, as ifMissing says. When all three are refused
// the run ends with read-only's refusal, the last of the DOS order. Nothing
// is kept from one open to the next.
void OpenRecordFile(RecordFile& file, std::string_view path, uint32_t recordLength,
                    IfMissing ifMissing);

// Reads record n (from 1) into buffer[0..length); what lies beyond the end of
// the file reads as 0x00. Ends the run with 63 for a record number below 1 or
// one whose position does not fit 32 bits. Returns the bytes the file
// delivered (length unless the record lies partly or wholly past its end).
uint32_t ReadRecord(RecordFile& file, int32_t n, uint8_t* buffer, uint32_t length);

// The length of the file in bytes.
uint64_t FileLength(RecordFile& file);
