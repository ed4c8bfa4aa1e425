#include "platform/process.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/windows/host_calls.h"

namespace {

TEST(WindowsProcess, ADriveWithoutItsDiskAsksNobodyInAWindowAndTheCallersFlagsStay)
{
    // The caller's flag (no box for a crash) is kept beside the run's own.
    const UINT before = GetErrorMode();
    SetErrorMode(SEM_NOGPFAULTERRORBOX);
    StartProcess();
    const UINT after = GetErrorMode();
    SetErrorMode(before);
    EXPECT_EQ(after,
              UINT {SEM_NOGPFAULTERRORBOX | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX});
}

} // namespace
