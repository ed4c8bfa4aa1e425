#include "area/record_file.h"

#include <cstring>

#include "common/fatal.h"

void OpenRecordFile(RecordFile& file, std::string_view path, uint32_t recordLength)
{
    static constexpr Access modes[] = {Access::readWrite, Access::writeOnly, Access::readOnly};
    file.recordLength = recordLength;
    int error = 0;
    for (Access mode : modes) {
        error = DosOpen(path, mode, FileUse::records, file.handle);
        if (error == errorFileNotFound) {
            // Creating never cuts a file that another program made meanwhile.
            if (int createError = DosCreateNew(path); createError != 0)
                FatalError(createError, currentStep);
            error = DosOpen(path, mode, FileUse::records, file.handle);
        }
        if (error == 0) {
            DosSeek(file.handle, 0);
            return;
        }
    }
    FatalError(error, currentStep);
}

void ReadRecord(RecordFile& file, int32_t n, uint8_t* buffer, uint32_t length)
{
    if (n < 1 || static_cast<uint64_t>(n) * file.recordLength > UINT32_MAX)
        FatalError(errorBadRecordNumber, currentStep);
    DosSeek(file.handle, static_cast<uint64_t>(n - 1) * file.recordLength);
    uint32_t got = 0;
    if (int error = DosRead(file.handle, buffer, length, got); error != 0)
        FatalError(error, currentStep);
    if (got < length)
        std::memset(buffer + got, 0, length - got);
}

uint64_t FileLength(RecordFile& file)
{
    uint64_t length = 0;
    if (int error = DosFileLength(file.handle, length); error != 0)
        FatalError(error, currentStep);
    return length;
}
