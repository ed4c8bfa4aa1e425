// For unit tests and the fuzz targets, which link the program's own code:
// the ends of a run throw RunEnded instead of ending the process, so that a
// test can look at what the end left behind.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "common/console.h"
#include "common/fatal.h"
#include "common/print_ends.h"
#include "platform/process.h"

struct RunEnded {
    int status; // the exit status, when signal is 0
    int signal; // the signal the process would end by, or 0
};

inline void ThrowRunEnded(int status, int signal)
{
    throw RunEnded {status, signal};
}

// Installs the throwing end, the console's ends of a print and a fresh
// console grid without a display; clears pendingError and the step. The
// destructor takes the throwing end back.
struct RunEndCatcher {
    explicit RunEndCatcher(int rows = 25, int columns = 80)
    {
        processEndHook = ThrowRunEnded;
        HandEndsToConsole();
        OpenConsoleWithoutDisplay(rows, columns);
        pendingError = ErrorNumber::none;
        currentStep = 0;
    }
    ~RunEndCatcher() { processEndHook = nullptr; }
    RunEndCatcher(const RunEndCatcher&) = delete;
    RunEndCatcher& operator=(const RunEndCatcher&) = delete;
};

// Runs the action with the throwing end installed (by RunEndCatcher, or by
// the caller); how it ended the run, or nothing when it returned. Any other
// exception goes on to the caller.
inline std::optional<RunEnded> EndOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const RunEnded& end) {
        return end;
    }
    return std::nullopt;
}

// The exit status the action ended the run with, or -1 when it returned.
inline int EndStatus(const std::function<void()>& action)
{
    const std::optional<RunEnded> end = EndOf(action);
    return end ? end->status : -1;
}

// The characters of row r of the grid, all of its columns.
inline std::string FullRow(int r)
{
    std::string text;
    for (int c = 1; c <= console.columns; ++c)
        text += static_cast<char>(CharacterAt(r, c));
    return text;
}

// The text of row r of the grid, trailing blanks removed.
inline std::string RowText(int r)
{
    const std::string text = FullRow(r);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}
