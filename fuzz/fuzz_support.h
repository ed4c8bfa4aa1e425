// What every fuzz target shares: a failed property aborts (libFuzzer then
// keeps the input as a crash), the ends of a run throw instead of ending the
// fuzzer, and the targets that touch files work in a private directory.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>

#include "files.h"
#include "run_end.h"
#include "temp_dir.h"

// Not assert(): a release build must check the properties just the same.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition))                                                                          \
            FuzzFailed(#condition, __FILE__, __LINE__);                                            \
    } while (false)

[[noreturn]] inline void FuzzFailed(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "property failed: %s (%s:%d)\n", what, file, line);
    std::abort();
}

// Runs the action; the status it ended the run with, or -1 when it returned.
// Everything a target calls may end the run, and a target catches only
// that end: any other exception is a failure of its own.
inline int RunUntilEnd(const std::function<void()>& action)
{
    processEndHook = ThrowRunEnded;
    const std::optional<RunEnded> end = EndOf(action);
    if (!end)
        return -1;
    FUZZ_CHECK(end->signal == 0);
    return end->status;
}

// A fresh directory of its own under TMPDIR (or /tmp), made the current
// directory, so that every relative name a target uses stays inside it. It
// is removed at exit with the files the target named; a crash leaves it
// behind, which is why scripts/fuzz points TMPDIR at a scratch directory.
inline const std::string& EnterPrivateDirectory()
{
    static const TempDir dir("romlist-fuzz");
    static const bool entered = [] {
        if (chdir(dir.path.c_str()) != 0) {
            std::perror("romlist fuzz: private directory");
            std::abort();
        }
        return true;
    }();
    (void)entered;
    return dir.path;
}
