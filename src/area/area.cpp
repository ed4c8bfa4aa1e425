#include "area/area.h"

#include "area/record_file.h"
#include "common/configuration.h"
#include "common/fatal.h"
#include "common/text.h"

uint8_t areaRecord[areaRecordLength];

namespace {

constexpr uint32_t stepFormPath = ErrorLocation(areaModule, 16);
constexpr uint32_t stepOpenArea = ErrorLocation(areaModule, 32);
constexpr uint32_t stepReadArea = ErrorLocation(areaModule, 48);
constexpr uint32_t stepCountAreas = ErrorLocation(areaModule, 64);

constexpr StepName areaStepNames[] = {
    {stepFormPath, "forming the area file's name"},
    {stepOpenArea, "opening the area file"},
    {stepReadArea, "reading a record of the area file"},
    {stepCountAreas, "counting the records of the area file"},
};

RecordFile areaFile;

// Formed anew for every record, in storage that is kept from one to the next.
Text areaPath;

} // namespace

void LoadArea(int32_t n)
{
    if (n < 1)
        return;
    currentStep = stepFormPath;
    areaPath.clear();
    AppendText(areaPath, baseDir);
    AppendText(areaPath, "\\MWORK\\FAREA.DAT");
    currentStep = stepOpenArea;
    OpenRecordFile(areaFile, areaPath, areaRecordLength);
    // Record 1 opens the run and every CD: once per CD, never per record,
    // the file is looked at. A FIFO or a socket is refused before it is
    // read, and no list may then be this file under another name.
    if (n == 1) {
        if (ErrorNumber error = DosKeepFromLists(areaFile.handle, KeptFile::areaFile);
            error != ErrorNumber::none)
            FatalError(error, currentStep);
    }
    currentStep = stepReadArea;
    ReadRecord(areaFile, n, areaRecord, areaRecordLength);
}

int32_t AreaCount()
{
    currentStep = stepCountAreas;
    if (areaFile.handle == noHandle)
        FatalError(ErrorNumber::fileNotOpen, currentStep);
    uint64_t records = FileLength(areaFile) / areaRecordLength;
    return records > INT32_MAX ? INT32_MAX : static_cast<int32_t>(records);
}

void CloseAreaFile()
{
    DosClose(areaFile.handle);
}

int16_t AreaOfflineCd()
{
    return static_cast<int16_t>(areaRecord[offlineCdOffset] | areaRecord[offlineCdOffset + 1] << 8);
}

std::span<const StepName> AreaStepNames()
{
    return areaStepNames;
}
