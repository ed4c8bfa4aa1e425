// The start of a run, in the one order it must have.
#pragma once

// Everything before the configuration is read, in this order: the process
// (the closed standard descriptors opened on /dev/null before anything else
// is opened, SIGPIPE and SIGXFSZ ignored), the end for lack of memory, the
// ends of a print handed to the console, the step names of the detail line,
// the console opened and its screen cleared.
void StartRun();
