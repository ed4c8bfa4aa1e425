// The process's standard output and standard error, for the texts that are
// not the screen: --help and --version, and the detail line after a report.
#pragma once

#include <string_view>

// Writes all of text to standard output: 0, or the host error that refused
// it (the rest is not written).
int WriteStandardOutput(std::string_view text);

// Writes text to standard error as the row log is written: a full
// non-blocking descriptor is waited on, any other failure drops the rest.
void WriteStandardError(std::string_view text);
