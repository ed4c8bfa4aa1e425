// The configuration: the three lines of romlist.cfg in the current directory.
#pragma once

#include <cstdint>

#include "common/text.h"

extern Text baseDir;    // the directory under which the area file lies
extern Text listDir;    // the directory that receives the list files
extern int16_t cdCount; // the number of offline CDs, 1 to 9999 once read

// Reads and checks the configuration; an invalid CD count ends the run with
// "INVALID ROMLIST.CFG FILE!!!" on a cleared screen.
void ReadConfiguration();

// The text without the LF bytes and then the CR bytes at its two ends.
Text StripLineBreaks(std::string_view text);
