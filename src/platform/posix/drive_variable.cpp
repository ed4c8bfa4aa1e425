#include "platform/drive_variable.h"

#include <cstdlib>

const char* DriveVariable(char letter)
{
    char variable[] = "ROMLIST_DRIVE_X";
    variable[sizeof variable - 2] = letter;
    return std::getenv(variable);
}

void ForgetDriveVariables()
{
    // Nothing is remembered here: getenv reads the process's own copy of
    // its environment and asks the host nothing.
}
