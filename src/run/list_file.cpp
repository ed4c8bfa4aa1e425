#include "run/list_file.h"

#include "common/fatal.h"
#include "platform/process.h"

namespace {

// Where the line being written began in the list that is open (there is
// only ever one).
uint64_t lineStart = 0;

// A failed write puts the position back to the start of its line: the close
// at the end of the run cuts the file there, so a list never ends in a piece
// of a line, whose digits could name another area ("1" of "17").
[[noreturn]] void FailWrite(Handle file, ErrorNumber error)
{
    DosSeek(file, lineStart);
    FatalError(error, currentStep);
}

} // namespace

void OpenOutputFile(Handle& file, std::string_view path)
{
    // The create opens an existing file write-only as it is and makes a
    // normal file only where there is none: the open and the create in one,
    // with the name resolved once.
    ErrorNumber error = DosCreate(path, FileUse::output, file);
    if (error != ErrorNumber::none)
        FatalError(error, currentStep);
    DosSeek(file, 0);
    lineStart = 0;
    if (error = DosWrite(file, nullptr, 0); error != ErrorNumber::none)
        FatalError(error, currentStep);
}

void WriteFileText(Handle file, std::string_view text)
{
    if (text.empty())
        return;
    // From here to the line's end a signal that ends the run cuts the list
    // back to the line's start.
    MarkLineInProgress(HostDescriptor(file), lineStart);
    if (ErrorNumber error = DosWrite(file, text.data(), static_cast<uint32_t>(text.size()));
        error != ErrorNumber::none)
        FailWrite(file, error);
}

void EndFileLine(Handle file)
{
    MarkLineInProgress(HostDescriptor(file), lineStart);
    if (ErrorNumber error = DosWrite(file, "\r\n", 2); error != ErrorNumber::none)
        FailWrite(file, error);
    lineStart = DosPosition(file);
    ClearLineInProgress();
}

void DeleteFile(std::string_view path)
{
    if (ErrorNumber error = DosDelete(path); error != ErrorNumber::none)
        FatalError(error, currentStep);
}
