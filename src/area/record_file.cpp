#include "area/record_file.h"

#include <cstring>

#include "common/fatal.h"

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
    // Nothing can be read through a write-only handle, and the order puts
    // read/write before it: a write-only open is not tried first next time.
    if (error == ErrorNumber::none && mode != Access::writeOnly)
        file.lastAccess = mode;
    return error;
}

} // namespace

void OpenRecordFile(RecordFile& file, std::string_view path, uint32_t recordLength,
                    IfMissing ifMissing)
{
    static constexpr Access modes[] = {Access::readWrite, Access::writeOnly, Access::readOnly};
    file.recordLength = recordLength;
    // The modes are the same whatever opened the file last, and the file is
    // never written: the order changes what it costs, never what is read or
    // reported. A mode refused just now is not asked again in the same open;
    // its refusal counts where the order puts it.
    const Access first = file.lastAccess;
    const ErrorNumber firstError = OpenInMode(file, path, first, ifMissing);
    ErrorNumber error = firstError;
    for (Access mode : modes) {
        if (error == ErrorNumber::none)
            break;
        error = mode == first ? firstError : OpenInMode(file, path, mode, ifMissing);
    }
    if (error != ErrorNumber::none)
        FatalError(error, currentStep);
    DosSeek(file.handle, 0);
}

void ReadRecord(RecordFile& file, int32_t n, uint8_t* buffer, uint32_t length)
{
    if (n < 1 || static_cast<uint64_t>(n) * file.recordLength > UINT32_MAX)
        FatalError(ErrorNumber::badRecordNumber, currentStep);
    DosSeek(file.handle, static_cast<uint64_t>(n - 1) * file.recordLength);
    uint32_t got = 0;
    if (ErrorNumber error = DosRead(file.handle, buffer, length, got); error != ErrorNumber::none)
        FatalError(error, currentStep);
    if (got < length)
        std::memset(buffer + got, 0, length - got);
}

uint64_t FileLength(RecordFile& file)
{
    uint64_t length = 0;
    if (ErrorNumber error = DosFileLength(file.handle, length); error != ErrorNumber::none)
        FatalError(error, currentStep);
    return length;
}
