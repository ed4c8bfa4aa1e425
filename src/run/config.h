// The configuration: the three lines of romlist.cfg in the current directory.
#pragma once

#include <string_view>

#include "common/configuration.h"
#include "common/text.h"

// Reads and checks the configuration into baseDir, listDir and cdCount; an
// invalid CD count ends the run with "INVALID ROMLIST.CFG FILE!!!" on a
// cleared screen.
void ReadConfiguration();

// The text without the LF bytes and then the CR bytes at its two ends.
Text StripLineBreaks(std::string_view text);
