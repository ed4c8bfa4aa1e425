/*
 * Gives the run-wide settings their storage; cdCount starts at 0, below its valid range.
 */
#include "common/configuration.h"

Text baseDir;
Text listDir;
int16_t cdCount = 0;
