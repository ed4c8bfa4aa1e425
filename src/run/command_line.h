// The one command line romlist answers: --help or --version alone. Any
// other is ignored and the run goes on.
#pragma once

// With exactly one argument, --help or --version: writes the usage or the
// version on standard output and gives true; the caller then ends with 0,
// having read no file, written none and left the screen alone.
bool PrintHelpOrVersion(int argc, const char* const* argv);
