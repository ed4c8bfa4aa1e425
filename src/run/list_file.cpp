#include "run/list_file.h"

#include "common/fatal.h"
#include "platform/process.h"

namespace {

// The position goes back to the start of its line: the close at the end of
// the run cuts the file there.
[[noreturn]] void FailWrite(const OutputFile& file, ErrorNumber error)
{
    DosSeek(file.handle, file.lineStart);
    FatalError(error, currentStep);
}

} // namespace

void OpenOutputFile(OutputFile& file, std::string_view path)
{
    // The create opens an existing file write-only as it is and makes a
    // normal file only where there is none: the open and the create in one,
    // with the name resolved once.
    if (ErrorNumber error = DosOpenList(path, file.handle); error != ErrorNumber::none)
        FatalError(error, currentStep);
    file.identity = DosIdentity(file.handle);
}

void EmptyOutputFile(OutputFile& file)
{
    DosSeek(file.handle, 0);
    file.lineStart = 0;
    if (ErrorNumber error = DosWrite(file.handle, nullptr, 0); error != ErrorNumber::none)
        FatalError(error, currentStep);
}

void WriteFileText(OutputFile& file, std::string_view text)
{
    if (text.empty())
        return;
    // From here to the line's end a signal that ends the run cuts the list
    // back to the line's start.
    MarkLineInProgress(HostDescriptor(file.handle), file.lineStart);
    if (ErrorNumber error = DosWrite(file.handle, text.data(), static_cast<uint32_t>(text.size()));
        error != ErrorNumber::none)
        FailWrite(file, error);
}

void EndFileLine(OutputFile& file)
{
    MarkLineInProgress(HostDescriptor(file.handle), file.lineStart);
    if (ErrorNumber error = DosWrite(file.handle, "\r\n", 2); error != ErrorNumber::none)
        FailWrite(file, error);
    file.lineStart = DosPosition(file.handle);
    ClearLineInProgress();
}

void CloseListOrEndRun(OutputFile& file)
{
    if (ErrorNumber error = DosClose(file.handle); error != ErrorNumber::none)
        FatalError(error, currentStep);
    file.lineStart = 0;
}

void DeleteEmptyList(const OutputFile& file, std::string_view path)
{
    if (ErrorNumber error = DosDelete(path, file.identity); error != ErrorNumber::none)
        FatalError(error, currentStep);
}
