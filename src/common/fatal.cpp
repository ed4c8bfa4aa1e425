#include "common/fatal.h"

#include <csignal>

#include "common/console.h"
#include "common/text.h"
#include "platform/dos_file.h"
#include "platform/process.h"

uint32_t currentStep = 0;
int pendingError = 0;

void SetPendingError(int number)
{
    if (pendingError == 0)
        pendingError = number;
}

int TakePendingError()
{
    int number = pendingError;
    pendingError = 0;
    return number;
}

void FatalError(int number, uint32_t location)
{
    if (int pending = TakePendingError(); pending != 0)
        number = pending;
    // The report always starts a row of its own, so it never overwrites a
    // row in progress.
    PrintNewline();
    WriteCharacters("Error");
    WriteCharacters(NumberToText(number));
    if (location != 0) {
        WriteCharacters(" at pgm-ctr:");
        WriteCharacters(NumberToText(static_cast<int32_t>(location)));
    }
    EndRun(number);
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

int MapOsError(int code)
{
    // DOS codes 0 to 31; 32 and 33 (sharing and lock violations) and every
    // code above are handled before the lookup.
    static constexpr unsigned char numbers[32]
        = {51, 75, 53, 76, 67, 75, 51, 241, 7,  241, 241, 51, 51, 51, 68, 68,
           75, 74, 53, 70, 68, 71, 51, 72,  51, 72,  72,  72, 27, 72, 72, 57};
    if (code == 32 || code == 33)
        return 70;
    if (code > 33)
        return 75;
    if (code < 0)
        return 57;
    return numbers[code];
}
