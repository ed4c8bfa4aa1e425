// The three ways a run ends: normally (EndRun), with a one-row error report
// (FatalError), or after the break key (EndRunOnBreak); the arithmetic error
// that waits to be reported. The error
// numbers themselves are platform/error_number.h's.
#pragma once

#include <cstdint>
#include <span>

#include "platform/error_number.h"

// Exit status of the ends that are not a fatal error report.
inline constexpr int exitFinished = 0;
inline constexpr int exitInvalidConfiguration = 1;

// An error location: the module times 65536 plus the step's fixed position.
inline constexpr uint32_t runModule = 0;
inline constexpr uint32_t areaModule = 1;
constexpr uint32_t ErrorLocation(uint32_t module, uint32_t position)
{
    return module * 65536 + position;
}

// The location of the step in progress. Every step that can fail sets it
// before it calls anything, so that a failure deep inside a file or text
// operation is reported at the step that called it.
extern uint32_t currentStep;

// none, or the error number of an arithmetic fault not yet reported.
extern ErrorNumber pendingError;

// Records an arithmetic fault; one already pending is kept.
void SetPendingError(ErrorNumber number);

// Reads pendingError and sets it back to none.
ErrorNumber TakePendingError();

// Writes the report on its own row and ends the run with the error number
// (a pending arithmetic error replaces it) as the exit status. Once the
// console is handed back, one more line goes to standard error, its detail:
// "romlist: STEP: HOST-PATH: HOST-ERROR" from the failure the file services
// noted for this number, else "romlist: STEP: WHAT WAS WRONG".
[[noreturn]] void FatalError(ErrorNumber number, uint32_t location);

// The name of a step in the detail line: the layers' tables, all handed down
// in one call at start (each call replaces what the last one gave), in
// storage that lasts the run. An unnamed location is shown by its number.
struct StepName {
    uint32_t location;
    const char* text;
};
void NameSteps(std::span<const std::span<const StepName>> tables);

// As EndRun, with the detail line "romlist: STEP: what" (what: static text)
// after the console is handed back.
[[noreturn]] void EndRunWithDetail(int exitStatus, const char* what);

// Closes every open file, hands the console back and ends the process.
[[noreturn]] void EndRun(int exitStatus);

// The end after the break key: as EndRun, then the process ends by SIGINT.
[[noreturn]] void EndRunOnBreak();
