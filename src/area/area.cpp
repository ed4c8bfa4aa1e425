#include "area/area.h"

#include <charconv>
#include <cstring>
#include <string_view>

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

// Whether the records were counted: from then on the area file is never
// created. An updater's delete and copy caught in the middle would
// otherwise leave a new empty file, read as zeros for every record counted,
// and every later CD's list would be deleted, with "Finished!".
bool areasCounted = false;

// The count AreaCount gave, once areasCounted: every record up to it was
// whole in the file counted.
int32_t countedRecords = 0;

// What was wrong with a counted record that came back short, for the line
// after the report: in static storage, as that line needs no memory.
char cutText[128];

const char* CutText(int32_t n)
{
    char* at = cutText;
    char* const end = cutText + sizeof cutText - 1;
    const auto append = [&](std::string_view text) {
        for (char c : text) {
            if (at < end)
                *at++ = c;
        }
    };
    const auto appendNumber = [&](int32_t value) {
        char digits[12];
        const auto result = std::to_chars(digits, digits + sizeof digits, value);
        append(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
    };
    append("record ");
    appendNumber(n);
    append(" of the ");
    appendNumber(countedRecords);
    append(" counted lies past its end now (the file changed under the run)");
    *at = '\0';
    return cutText;
}

// Formed anew for every record, in storage that is kept from one to the next.
Text areaPath;

constexpr std::string_view areaFilePart = "\\MWORK\\FAREA.DAT";

[[gnu::noinline]] void FormNewAreaPath()
{
    areaPath.clear();
    AppendText(areaPath, baseDir);
    AppendText(areaPath, areaFilePart);
}

// The name formed last reads baseDir and the file's part still: forming it
// again would copy the same bytes over themselves, at every record. (Only
// FormNewAreaPath writes it, so its tail is the file's part.)
inline void FormAreaPath()
{
    if (areaPath.size() != baseDir.size() + areaFilePart.size()
        || std::memcmp(areaPath.data(), baseDir.data(), baseDir.size()) != 0)
        FormNewAreaPath();
}

} // namespace

void LoadArea(int32_t n)
{
    if (n < 1)
        return;
    currentStep = stepFormPath;
    FormAreaPath();
    currentStep = stepOpenArea;
    OpenRecordFile(areaFile, areaPath, areaRecordLength,
                   areasCounted ? IfMissing::refuse : IfMissing::create);
    // The open before the count, the run's first, looks at what the file is,
    // once per run: a FIFO or a socket is refused before it is read. (Each
    // list's open takes the file's identity afresh: KeepAreaFileFromList.)
    if (!areasCounted) {
        if (ErrorNumber error = DosKeepFromLists(areaFile.handle, KeptFile::areaFile);
            error != ErrorNumber::none)
            FatalError(error, currentStep);
    }
    currentStep = stepReadArea;
    const uint32_t got = ReadRecord(areaFile, n, areaRecord, areaRecordLength);
    // A record counted at the start was whole in the file counted. Short
    // now, the file changed under the run (cut in place, as a copy over it
    // does; a file system answering 0 bytes inside the size it reported):
    // read as zeros, it would delete the list of every later CD, with
    // "Finished!". Only the partial record behind the last whole one reads
    // short by right, and the run never reads it.
    if (got < areaRecordLength && areasCounted && n <= countedRecords)
        FatalError(DosNoteWhatWasWrong(areaFile.handle, ErrorNumber::inputPastEnd, CutText(n)),
                   currentStep);
}

void KeepAreaFileFromList(Handle& list)
{
    FormAreaPath();
    if (ErrorNumber error = DosKeepNamedFromList(areaPath, KeptFile::areaFile, list);
        error != ErrorNumber::none)
        FatalError(error, currentStep);
}

int32_t AreaCount()
{
    currentStep = stepCountAreas;
    if (areaFile.handle == noHandle)
        FatalError(ErrorNumber::fileNotOpen, currentStep);
    uint64_t records = FileLength(areaFile) / areaRecordLength;
    areasCounted = true;
    countedRecords = records > INT32_MAX ? INT32_MAX : static_cast<int32_t>(records);
    return countedRecords;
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

void ForgetAreaFile()
{
    DosClose(areaFile.handle);
    areaFile = RecordFile {};
    areasCounted = false;
    countedRecords = 0;
}
