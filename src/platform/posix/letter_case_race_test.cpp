// The letter case in a race: the capitals spelling is preferred to any
// other in the directory's listing itself, with no direct look-up of it
// made first, so that one that missed it (an updater's copy landing
// between the two) could not send the name to another spelling. The
// host-call table makes any direct look-up of the capitals miss.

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

// The look-ups of a name ending so miss it, and are counted.
const char* missed = nullptr;
int missedLookUps = 0;

int FstatatMissing(int dirFd, const char* path, struct stat* info, int flags)
{
    const std::size_t length = std::strlen(path);
    const std::size_t end = std::strlen(missed);
    if (length >= end && std::strcmp(path + length - end, missed) == 0) {
        ++missedLookUps;
        errno = ENOENT;
        return -1;
    }
    return ::fstatat(dirFd, path, info, flags);
}

TEST(LetterCaseRace, TheCapitalsWinInTheListingWithNoLookUpBeforeIt)
{
    HostCallsKept kept;
    TempDir scratch {"romlist-race"};
    // Both match Farea.Dat, which is not there as spelled.
    WriteBytes(scratch / "FAREA.DAT", "capitals");
    WriteBytes(scratch / "farea.dat", "another spelling");
    missed = "/FAREA.DAT";
    missedLookUps = 0;
    host.fstatat.call = FstatatMissing;
    ResetHostCallCounts();
    Handle handle = noHandle;
    ASSERT_EQ(DosOpen(scratch.path + "\\Farea.Dat", Access::readOnly, FileUse::records, handle),
              ErrorNumber::none);
    EXPECT_EQ(missedLookUps, 0) << "the capitals were looked up before the listing";
    EXPECT_EQ(CountHostCalls().scan, 1u);
    char buffer[32];
    uint32_t got = 0;
    ASSERT_EQ(DosRead(handle, buffer, sizeof buffer, got), ErrorNumber::none);
    EXPECT_EQ(std::string(buffer, got), "capitals");
    DosClose(handle);
    ForgetKeptFiles();
}

} // namespace
