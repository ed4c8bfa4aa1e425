// The letter case in a race: the capitals spelling is preferred to any
// other in the directory's listing too, when it appeared after its direct
// look-up missed it (an updater's copy landing between the two). The
// host-call table makes the look-up miss.

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

#include "platform/dos_file.h"
#include "platform/posix/host_calls.h"

#include "files.h"
#include "temp_dir.h"

namespace {

// The look-up of a name ending so misses it, once.
const char* missedOnce = nullptr;

int FstatatMissingOnce(int dirFd, const char* path, struct stat* info, int flags)
{
    const std::size_t length = std::strlen(path);
    const std::size_t end = std::strlen(missedOnce);
    if (missedOnce[0] != '\0' && length >= end
        && std::strcmp(path + length - end, missedOnce) == 0) {
        missedOnce = "";
        errno = ENOENT;
        return -1;
    }
    return ::fstatat(dirFd, path, info, flags);
}

TEST(LetterCaseRace, TheCapitalsWinInTheListingWhenTheirLookUpMissed)
{
    HostCallsKept kept;
    TempDir scratch {"romlist-race"};
    // Both match Farea.Dat, which is not there as spelled.
    WriteBytes(scratch / "FAREA.DAT", "capitals");
    WriteBytes(scratch / "farea.dat", "another spelling");
    missedOnce = "/FAREA.DAT";
    host.fstatat.call = FstatatMissingOnce;
    ResetHostCallCounts();
    Handle handle = noHandle;
    ASSERT_EQ(DosOpen(scratch.path + "\\Farea.Dat", Access::readOnly, FileUse::records, handle),
              ErrorNumber::none);
    EXPECT_STREQ(missedOnce, "") << "the capitals were not looked up";
    EXPECT_EQ(CountHostCalls().scan, 1u);
    char buffer[32];
    uint32_t got = 0;
    ASSERT_EQ(DosRead(handle, buffer, sizeof buffer, got), ErrorNumber::none);
    EXPECT_EQ(std::string(buffer, got), "capitals");
    DosClose(handle);
    ForgetKeptFiles();
}

} // namespace
