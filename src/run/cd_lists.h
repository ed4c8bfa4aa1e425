// The list generation: for every offline CD, the list of the areas on it.
#pragma once

#include <cstdint>

#include "common/text.h"

// listDir + "\cd" + the digits of n + ".lst", joined as they stand.
Text CdListPath(std::string_view listDir, int16_t n);

// Writes the lists of the CDs 1 to cdCount and ends the run.
[[noreturn]] void GenerateCdLists(std::string_view listDir, int16_t cdCount);
