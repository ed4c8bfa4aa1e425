#include "common/fatal.h"

#include <csignal>

#include "common/console.h"
#include "common/number_to_text.h"
#include "platform/dos_file.h"
#include "platform/failure_note.h"
#include "platform/process.h"
#include "platform/standard_streams.h"

uint32_t currentStep = 0;
ErrorNumber pendingError = ErrorNumber::none;

void SetPendingError(ErrorNumber number)
{
    if (pendingError == ErrorNumber::none)
        pendingError = number;
}

ErrorNumber TakePendingError()
{
    ErrorNumber number = pendingError;
    pendingError = ErrorNumber::none;
    return number;
}

namespace {

// The step tables handed down by the layers above, in the caller's storage:
// no room of its own that a further table could overflow.
std::span<const std::span<const StepName>> stepTables;

const char* StepText(uint32_t location)
{
    if (location == 0)
        return "starting";
    for (const std::span<const StepName> table : stepTables) {
        for (const StepName& name : table) {
            if (name.location == location)
                return name.text;
        }
    }
    return nullptr;
}

// What an error number says where the file services noted nothing for it.
const char* ErrorNumberText(ErrorNumber number)
{
    switch (number) {
    case ErrorNumber::invalidArgument:
        return "a character code outside 0 to 255";
    case ErrorNumber::overflow:
        return "a number too large for its 16-bit value";
    case ErrorNumber::outOfMemory:
        return "memory ran out";
    case ErrorNumber::divisionByZero:
        return "a division by zero";
    case ErrorNumber::textTooLong:
        return "a line or a name longer than 16366 bytes";
    case ErrorNumber::fileNotOpen:
        return "the area file is not open";
    case ErrorNumber::inputPastEnd:
        return "romlist.cfg ended before this line began (its lines end with CR LF)";
    case ErrorNumber::badRecordNumber:
        return "a record number past the area file's reach";
    default:
        return "no host error to tell";
    }
}

// The detail line is built before the files are closed (a failing close
// notes a failure of its own) and written once the console is handed back.
// Static storage: the end for lack of memory has it too. A byte escapes to
// four, so the room holds the longest noted path and the texts around it.
char detail[4 * maxNotedPath + 1024];
std::size_t detailLength = 0;

void AppendRaw(std::string_view bytes)
{
    for (char c : bytes) {
        if (detailLength < sizeof detail)
            detail[detailLength++] = c;
    }
}

// Printable ASCII as it is, any other byte as \xNN: a file name must not
// send control sequences to a terminal.
void AppendEscaped(std::string_view bytes)
{
    constexpr char digits[] = "0123456789abcdef";
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f) {
            AppendRaw(std::string_view(&c, 1));
        } else {
            const char escaped[] = {'\\', 'x', digits[byte >> 4], digits[byte & 15]};
            AppendRaw(std::string_view(escaped, sizeof escaped));
        }
    }
}

void AppendNumber(uint32_t n)
{
    char digits[10];
    std::size_t count = 0;
    do {
        digits[sizeof digits - ++count] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    AppendRaw(std::string_view(digits + sizeof digits - count, count));
}

void StartDetail(uint32_t location)
{
    detailLength = 0;
    AppendRaw("romlist: ");
    if (const char* step = StepText(location)) {
        AppendEscaped(step);
    } else {
        AppendRaw("step ");
        AppendNumber(location);
    }
    AppendRaw(": ");
}

void BuildDetail(ErrorNumber number, uint32_t location)
{
    StartDetail(location);
    const FailureNote& note = failureNote;
    if (note.number != number) {
        AppendEscaped(ErrorNumberText(number));
    } else {
        if (note.path.length != 0) {
            AppendEscaped(NotedText(note.path));
            if (note.path.cut)
                AppendRaw("...");
            AppendRaw(": ");
        }
        char buffer[256];
        AppendEscaped(note.what != nullptr ? note.what
                                           : HostErrorText(note.hostError, buffer, sizeof buffer));
    }
    AppendRaw("\n");
}

void CloseEverything()
{
    CloseAllFiles();
    CloseConsole();
}

[[noreturn]] void EndWithDetail(int exitStatus)
{
    CloseEverything();
    WriteStandardError(std::string_view(detail, detailLength));
    EndProcess(exitStatus);
}

} // namespace

void NameSteps(std::span<const std::span<const StepName>> tables)
{
    stepTables = tables;
}

void FatalError(ErrorNumber number, uint32_t location)
{
    if (ErrorNumber pending = TakePendingError(); pending != ErrorNumber::none)
        number = pending;
    BuildDetail(number, location);
    // The report always starts a row of its own, so it never overwrites a
    // row in progress.
    PrintNewline();
    WriteCharacters("Error");
    WriteCharacters(NumberToText(static_cast<int32_t>(number)));
    if (location != 0) {
        WriteCharacters(" at pgm-ctr:");
        WriteCharacters(NumberToText(static_cast<int32_t>(location)));
    }
    EndWithDetail(static_cast<int>(number));
}

void EndRunWithDetail(int exitStatus, const char* what)
{
    StartDetail(currentStep);
    AppendEscaped(what);
    AppendRaw("\n");
    EndWithDetail(exitStatus);
}

void EndRun(int exitStatus)
{
    CloseEverything();
    EndProcess(exitStatus);
}

void EndRunOnBreak()
{
    CloseEverything();
    EndProcessBySignal(SIGINT);
}
