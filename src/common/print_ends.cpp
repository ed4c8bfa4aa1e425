#include "common/print_ends.h"

#include "common/console.h"
#include "common/fatal.h"
#include "platform/keyboard.h"

namespace {

// Keys typed before the break would reach the shell after it.
void EndOnBreak()
{
    FlushTypeAhead();
    EndRunOnBreak();
}

void ReportPendingError()
{
    if (pendingError != ErrorNumber::none)
        FatalError(TakePendingError(), currentStep);
}

} // namespace

void HandEndsToConsole()
{
    breakEnd = EndOnBreak;
    pendingErrorCheck = ReportPendingError;
}
