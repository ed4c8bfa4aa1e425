#include "common/fatal.h"

#include <csignal>

#include "common/console.h"
#include "common/number_to_text.h"
#include "platform/dos_file.h"
#include "platform/process.h"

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

void FatalError(ErrorNumber number, uint32_t location)
{
    if (ErrorNumber pending = TakePendingError(); pending != ErrorNumber::none)
        number = pending;
    // The report always starts a row of its own, so it never overwrites a
    // row in progress.
    PrintNewline();
    WriteCharacters("Error");
    WriteCharacters(NumberToText(static_cast<int32_t>(number)));
    if (location != 0) {
        WriteCharacters(" at pgm-ctr:");
        WriteCharacters(NumberToText(static_cast<int32_t>(location)));
    }
    EndRun(static_cast<int>(number));
}

namespace {

void CloseEverything()
{
    CloseAllFiles();
    CloseConsole();
}

} // namespace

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
