#include "run/start.h"

#include <span>

#include "area/area.h"
#include "common/console.h"
#include "common/fatal.h"
#include "common/out_of_memory.h"
#include "common/print_ends.h"
#include "platform/process.h"
#include "run/steps.h"

void StartRun()
{
    // First: until then a file of the run could take descriptor 0, 1 or 2.
    StartProcess();
    CatchOutOfMemory();
    // Before the console opens: it refuses to open without them.
    HandEndsToConsole();
    static const std::span<const StepName> stepTables[] = {runStepNames, AreaStepNames()};
    NameSteps(stepTables);
    OpenConsole();
    ClearScreen();
}
