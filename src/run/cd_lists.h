// The list generation: for every offline CD, the list of the areas on it.
#pragma once

#include <cstdint>

#include "common/text.h"

// directory + "\cd" + the digits of n + ".lst", joined as they stand (the
// run's directory is listDir).
Text CdListPath(std::string_view directory, int16_t n);

// Writes the lists of the CDs 1 to cdCount into listDir and ends the run. Like
// the area file's baseDir, both are read where they live, in
// common/configuration.h, once ReadConfiguration has filled them in.
[[noreturn]] void GenerateCdLists();
