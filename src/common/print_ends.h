// The ends a print can meet, handed to the console: the break key's, and
// the report of an arithmetic error still pending when a number is printed.
// The console cannot call them itself: the ends of a run write their report
// into its grid and so stand above it.
#pragma once

// Sets the console's breakEnd and pendingErrorCheck. Called once at start,
// before the console opens.
void HandEndsToConsole();
