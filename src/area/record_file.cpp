#include "area/record_file.h"

#include <cstring>

#include "common/fatal.h"

void OpenRecordFile(RecordFile& file, std::string_view path, uint32_t recordLength)
{
    static constexpr Access modes[] = {Access::readWrite, Access::writeOnly, Access::readOnly};
    file.recordLength = recordLength;
    ErrorNumber error = ErrorNumber::none;
    for (Access mode : modes) {
        error = DosOpen(path, mode, FileUse::records, file.handle);
        if (error == ErrorNumber::fileNotFound) {
            // Creating never cuts a file that another program made meanwhile.
            if (ErrorNumber createError = DosCreateNew(path); createError != ErrorNumber::none)
                FatalError(createError, currentStep);
            error = DosOpen(path, mode, FileUse::records, file.handle);
        }
        if (error == ErrorNumber::none) {
            DosSeek(file.handle, 0);
            return;
        }
    }
    FatalError(error, currentStep);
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
