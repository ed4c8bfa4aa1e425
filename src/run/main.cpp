// romlist: writes for every offline CD the list of the file areas on it.
// Started without arguments in the directory that holds romlist.cfg.

#include "common/console.h"
#include "common/out_of_memory.h"
#include "common/print_ends.h"
#include "platform/process.h"
#include "run/cd_lists.h"
#include "run/config.h"

int main()
{
    StartProcess();
    CatchOutOfMemory();
    HandEndsToConsole();
    OpenConsole();
    ClearScreen();
    ReadConfiguration();
    GenerateCdLists(listDir, cdCount);
}
