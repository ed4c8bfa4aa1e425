// The configuration values: the three lines of romlist.cfg once read, the
// one home of the run-wide settings. They live here, below the run and the
// area file, because both read them: the run (run/config.cpp) fills them in
// at start, the list generation reads listDir and cdCount, and the area
// file takes its name from baseDir. Nobody is handed them as parameters.
#pragma once

#include <cstdint>

#include "common/text.h"

extern Text baseDir;    // the directory under which the area file lies
extern Text listDir;    // the directory that receives the list files
extern int16_t cdCount; // the number of offline CDs, 1 to 9999 once read
