#include "area/record_file.h"

#include <cstring>

#include "common/fatal.h"
#include "platform/failure_note.h"

namespace {

// One attempt in one access mode: none, or the refusal.
ErrorNumber OpenInMode(RecordFile& file, std::string_view path, Access mode, IfMissing ifMissing)
{
    ErrorNumber error = DosOpen(path, mode, FileUse::records, file.handle);
    if (error == ErrorNumber::fileNotFound) {
        if (ifMissing == IfMissing::refuse)
            FatalError(error, currentStep);
        // Creating never cuts a file that another program made meanwhile.
        if (ErrorNumber createError = DosCreateNew(path); createError != ErrorNumber::none)
            FatalError(createError, currentStep);
        error = DosOpen(path, mode, FileUse::records, file.handle);
    }
    return error;
}

// When read-only was refused: the writing modes, else read-only's refusal.
// Apart, so that an open that succeeds keeps no room for a copy of the note.
[[gnu::noinline]] void OpenInWritingModes(RecordFile& file, std::string_view path,
                                          IfMissing ifMissing, ErrorNumber readOnly)
{
    if (!DosRefusalWasALease()) {
        // The detail line tells read-only's refusal, whatever the others said.
        const FailureNote readOnlyNote = failureNote;
        for (Access mode : {Access::readWrite, Access::writeOnly}) {
            if (OpenInMode(file, path, mode, ifMissing) == ErrorNumber::none)
                return;
        }
        failureNote = readOnlyNote;
    }
    FatalError(readOnly, currentStep);
}

} // namespace

void OpenRecordFile(RecordFile& file, std::string_view path, uint32_t recordLength,
                    IfMissing ifMissing)
{
    file.recordLength = recordLength;
    // A file that can be read is never opened for writing: on an overlay
    // file system that copies the whole file up, every watcher of the
    // library hears of a write at every record, and a network file system
    // is asked for write access it need not give. Only when read-only is
    // refused are the writing modes asked, in the DOS order, so that every
    // outcome is that order's (a file that only a writing mode opens, a
    // share mode of another program's that refuses reading); a lease that
    // outlasted its break time refuses every mode alike and is reported as
    // it stands, not waited out twice more.
    // A handle opens at position 0, as on DOS: no seek is needed.
    const ErrorNumber readOnly = OpenInMode(file, path, Access::readOnly, ifMissing);
    if (readOnly != ErrorNumber::none)
        OpenInWritingModes(file, path, ifMissing, readOnly);
}

uint32_t ReadRecord(RecordFile& file, int32_t n, uint8_t* buffer, uint32_t length)
{
    if (n < 1 || static_cast<uint64_t>(n) * file.recordLength > UINT32_MAX)
        FatalError(ErrorNumber::badRecordNumber, currentStep);
    DosSeek(file.handle, static_cast<uint64_t>(n - 1) * file.recordLength);
    uint32_t got = 0;
    if (ErrorNumber error = DosRead(file.handle, buffer, length, got); error != ErrorNumber::none)
        FatalError(error, currentStep);
    if (got < length)
        std::memset(buffer + got, 0, length - got);
    return got;
}

uint64_t FileLength(RecordFile& file)
{
    uint64_t length = 0;
    if (ErrorNumber error = DosFileLength(file.handle, length); error != ErrorNumber::none)
        FatalError(error, currentStep);
    return length;
}
