// The fixed error locations of the steps of the run sequence that can fail.
#pragma once

#include "common/fatal.h"

// Each step has a location of its own, so that a report can tell which one failed. The code sets
// currentStep to it before the step begins, and each constant has its row in runStepNames below.
inline constexpr uint32_t stepOpenConfiguration = ErrorLocation(runModule, 16);
// One location for each line, so that a file that is too short is reported with the line it lacks:
// a file of two lines ends at stepReadLine3.
inline constexpr uint32_t stepReadLine1 = ErrorLocation(runModule, 32);
inline constexpr uint32_t stepReadLine2 = ErrorLocation(runModule, 48);
inline constexpr uint32_t stepReadLine3 = ErrorLocation(runModule, 64);
inline constexpr uint32_t stepStripLines = ErrorLocation(runModule, 80);
// Set only after the count was found out of range; it covers showing the message.
inline constexpr uint32_t stepInvalidMessage = ErrorLocation(runModule, 96);
// From here to stepDeleteList the steps come round again for each CD.
inline constexpr uint32_t stepProgressRow = ErrorLocation(runModule, 256);
inline constexpr uint32_t stepOpenList = ErrorLocation(runModule, 272);
inline constexpr uint32_t stepWriteLine = ErrorLocation(runModule, 288);
inline constexpr uint32_t stepEndLine = ErrorLocation(runModule, 304);
inline constexpr uint32_t stepCloseList = ErrorLocation(runModule, 320);
// Reached only for a CD on which no area was found.
inline constexpr uint32_t stepDeleteList = ErrorLocation(runModule, 336);
inline constexpr uint32_t stepFinished = ErrorLocation(runModule, 352);

// Their names in the line that follows a report.
inline constexpr StepName runStepNames[] = {
    {stepOpenConfiguration, "opening romlist.cfg"},
    {stepReadLine1, "reading romlist.cfg line 1"},
    {stepReadLine2, "reading romlist.cfg line 2"},
    {stepReadLine3, "reading romlist.cfg line 3"},
    {stepStripLines, "taking romlist.cfg's lines apart"},
    {stepInvalidMessage, "checking the count of CDs"},
    {stepProgressRow, "showing a progress row"},
    {stepOpenList, "opening the list"},
    {stepWriteLine, "writing a line of the list"},
    {stepEndLine, "ending a line of the list"},
    {stepCloseList, "closing the list"},
    {stepDeleteList, "deleting an empty list"},
    {stepFinished, "showing Finished!"},
};
