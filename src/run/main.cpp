// romlist: writes for every offline CD the list of the file areas on it.
// Started without arguments in the directory that holds romlist.cfg.

#include "run/cd_lists.h"
#include "run/command_line.h"
#include "run/config.h"
#include "run/start.h"

int main(int argc, char** argv)
{
    // Before anything is opened or set up: these two touch nothing.
    if (const int status = PrintHelpOrVersion(argc, argv); status >= 0)
        return status;
    StartRun();
    ReadConfiguration();
    GenerateCdLists();
}
