// What every fuzz target shares: a failed property aborts (libFuzzer then
// keeps the input as a crash), the ends of a run throw instead of ending the
// fuzzer, and the targets that touch files work in a private directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

#include "common/run_end_for_tests.h"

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
template<typename Action> int RunUntilEnd(Action&& action)
{
    processEndHook = ThrowRunEnded;
    try {
        action();
    } catch (const RunEnded& end) {
        FUZZ_CHECK(end.signal == 0);
        return end.status;
    }
    return -1;
}

// A fresh directory of its own under TMPDIR (or /tmp), made the current
// directory, so that every relative name a target uses stays inside it. It
// is removed at exit with the files the target named; a crash leaves it
// behind, which is why scripts/fuzz points TMPDIR at a scratch directory.
inline std::string& PrivateDirectoryPath()
{
    static std::string path;
    return path;
}

inline const std::string& EnterPrivateDirectory()
{
    std::string& path = PrivateDirectoryPath();
    if (!path.empty())
        return path;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern
        = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/romlist-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
        std::perror("romlist fuzz: private directory");
        std::abort();
    }
    path = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(PrivateDirectoryPath(), ignored);
    });
    return path;
}

// Writes the bytes as the whole of the file (relative to the private
// directory).
inline void WriteWholeFile(const char* name, const uint8_t* data, std::size_t size)
{
    std::FILE* f = std::fopen(name, "wb");
    if (f == nullptr || (size > 0 && std::fwrite(data, 1, size, f) != size)
        || std::fclose(f) != 0) {
        std::perror("romlist fuzz: writing the input file");
        std::abort();
    }
}
