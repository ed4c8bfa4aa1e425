#include "run/command_line.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

#include "platform/posix/host_calls.h"

namespace {

// Standard output that stores so many bytes and then nothing more, with no
// error, as a full device or a FUSE file system may answer; standard error
// is kept for the test.
std::size_t storedBeforeNothing = 0;
std::string standardOutput, standardError;
ssize_t WriteStoringNothing(int fd, const void* bytes, size_t count)
{
    const char* text = static_cast<const char*>(bytes);
    if (fd == STDERR_FILENO) {
        standardError.append(text, count);
        return static_cast<ssize_t>(count);
    }
    if (fd != STDOUT_FILENO) {
        errno = EBADF;
        return -1;
    }
    const std::size_t room = storedBeforeNothing - standardOutput.size();
    const std::size_t stored = count < room ? count : room;
    standardOutput.append(text, stored);
    return static_cast<ssize_t>(stored);
}

// A write that stores nothing while bytes remain is a full disk that says
// so only this way: --help and --version end with 1 and the host's text
// for a full disk, as GNU tools do, never with 0 as if all was written.
TEST(CommandLine, AnOutputThatStoresNothingIsAWriteError)
{
    const std::string expected
        = "romlist: write error: " + std::string(std::strerror(ENOSPC)) + "\n";
    for (const char* argument : {"--help", "--version"}) {
        for (std::size_t stored : {std::size_t {0}, std::size_t {5}}) {
            SCOPED_TRACE(std::string(argument) + ", " + std::to_string(stored) + " bytes stored");
            HostCallsKept kept;
            host.write.call = WriteStoringNothing;
            storedBeforeNothing = stored;
            standardOutput.clear();
            standardError.clear();
            const char* argv[] = {"romlist", argument, nullptr};
            EXPECT_EQ(PrintHelpOrVersion(2, argv), 1);
            EXPECT_EQ(standardOutput.size(), stored);
            EXPECT_EQ(standardError, expected);
        }
    }
}

} // namespace
