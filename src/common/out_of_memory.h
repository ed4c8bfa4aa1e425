// Memory that cannot be had ends the run as fatal error 7 (doc/design.md
// section 3), never by aborting the process.
#pragma once

// Installs the handler that every failed operator new calls: it writes the
// report at the step in progress and ends the run. Called once, first thing,
// before anything allocates.
void CatchOutOfMemory();
