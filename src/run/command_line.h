// The one command line romlist answers: --help or --version alone. Any
// other is ignored and the run goes on.
#pragma once

// With exactly one argument, --help or --version: writes the usage or the
// version on standard output and gives the exit status, having read no
// file, written none, set no signal's disposition and left the screen and
// the standard descriptors alone: 0, or 1 when standard output refused the
// text (a full disk, a closed pipe with SIGPIPE ignored by the caller, a
// closed descriptor), with "romlist: write error: HOST-ERROR" on standard
// error, as GNU tools end. -1 for any other command line.
int PrintHelpOrVersion(int argc, const char* const* argv);
