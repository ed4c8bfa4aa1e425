// The fixed error locations of the steps of the run sequence that can fail.
#pragma once

#include "common/fatal.h"

inline constexpr uint32_t stepOpenConfiguration = ErrorLocation(runModule, 16);
inline constexpr uint32_t stepReadLine1 = ErrorLocation(runModule, 32);
inline constexpr uint32_t stepReadLine2 = ErrorLocation(runModule, 48);
inline constexpr uint32_t stepReadLine3 = ErrorLocation(runModule, 64);
inline constexpr uint32_t stepStripLines = ErrorLocation(runModule, 80);
inline constexpr uint32_t stepInvalidMessage = ErrorLocation(runModule, 96);
inline constexpr uint32_t stepProgressRow = ErrorLocation(runModule, 256);
inline constexpr uint32_t stepOpenList = ErrorLocation(runModule, 272);
inline constexpr uint32_t stepWriteLine = ErrorLocation(runModule, 288);
inline constexpr uint32_t stepEndLine = ErrorLocation(runModule, 304);
inline constexpr uint32_t stepCloseList = ErrorLocation(runModule, 320);
inline constexpr uint32_t stepDeleteList = ErrorLocation(runModule, 336);
inline constexpr uint32_t stepFinished = ErrorLocation(runModule, 352);
