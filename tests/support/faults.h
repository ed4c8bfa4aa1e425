// What the fault suites share: the checks that a run which met a host fault
// ended as it must, the host tools that cause the faults (strace, prlimit,
// unshare, setpriv), and a run that can be held at the opening of a list.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "harness.h"
#include "in_child.h"
#include "library.h"
#include "programs.h"

// Run options with only a wrapper command (strace, prlimit, ...).
RunOptions Wrapped(const std::vector<std::string>& prefix);

// The fault suites' name for the one library fixture.
using FaultLibrary = Library;

// How a run that met a fault must have ended.
struct FaultEnd {
    int number;            // the report's error number, and the exit status
    int module;            // of the report's location: 0 the run sequence, 1 the area file
    int cdInProgress = -1; // the last progress row shown (0: none); -1: not checked
    // What the list of the CD in progress holds (noList: it is absent).
    // Without it: either what it held before the run, or the texts handed
    // to the host before the fault (a prefix of its final contents that
    // ends between two writes).
    std::optional<std::string> inProgress = std::nullopt;
};
inline const std::string noList = "(absent)";

// The report row with its number and module, the exit status, the rows of
// the CDs reached, nothing on standard output, the lists of the CDs finished
// before the fault as a whole run leaves them, the list in progress as
// FaultEnd says, the lists after it and the area file as before the run, and
// no other file in the list directory.
void ExpectFaultEnd(const FaultLibrary& library, const RunResult& run, const FaultEnd& expected,
                    const std::string& context);

// A whole run: status 0, every progress row and "Finished!", every list as
// it must be, the list above the count and the area file as before.
void ExpectFinished(const FaultLibrary& library, const RunResult& run, const std::string& context);

// Skips the test, with the reason, unless usable(why) (StraceUsable, ...).
#define SKIP_UNLESS(usable)                                                                        \
    do {                                                                                           \
        std::string why;                                                                           \
        if (!usable(why))                                                                          \
            GTEST_SKIP() << why;                                                                   \
    } while (false)

// strace with fault injection limited to the calls on the paths (absolute,
// resolved): `strace -f --quiet=... -o traceFile -P path... -e inject=...`.
// StraceUsable says why it cannot run here (no strace, no ptrace).
bool StraceUsable(std::string& why);
std::vector<std::string> StracePrefix(const std::vector<std::string>& paths,
                                      const std::vector<std::string>& injections,
                                      const std::string& traceFile = "/dev/null");
// The calls of a trace that strace failed on purpose.
std::vector<std::string> InjectedCalls(const std::string& traceFile);

// Runs the command in a private mount namespace where dir is a read-only
// bind mount of itself; ReadOnlyMountUsable says why that cannot be done here.
bool ReadOnlyMountUsable(std::string& why);
std::vector<std::string> ReadOnlyMountPrefix(const std::string& dir);

// Runs the command as the unprivileged user 65534 with no groups;
// UnprivilegedUsable says why that cannot be done here.
bool UnprivilegedUsable(std::string& why);
std::vector<std::string> UnprivilegedPrefix();
// The user may not reach the build directory (a checkout under a directory
// of mode 0700), so what it runs of the build is a copy staged for it: the
// path of the copy of a program of the build (romlist; romlist-job, which
// starts the copy of romlist). Staged once per test process, in a fresh
// directory of mode 0755 under /tmp.
std::string UnprivilegedBuildPath(const std::string& program);
// The copy of romlist run as the unprivileged user in dir, with no
// terminal, under the wrapper (strace, ...) put before the change of user.
StartedProgram StartRomlistUnprivileged(const std::string& dir,
                                        const std::vector<std::string>& wrapper = {});
RunResult RunRomlistUnprivileged(const std::string& dir,
                                 const std::vector<std::string>& wrapper = {});

// romlist started in dir, under the wrapper prefix if one is given, with no
// terminal, its standard error and output read as they come.
StartedProgram StartRomlist(const std::string& dir, const std::vector<std::string>& prefix = {});
// Reads standard error until the row stands complete; false when the run
// ended before, or (failing the test, with the row and what came) when the
// row has not come within stepDeadlineMs.
bool ReadUntilRow(StartedProgram& run, const std::string& row);
// Ends a run that went wrong (only this process, by its id) and reaps it.
void KillRun(StartedProgram& run);

// A run held at the first opening of a path (absolute, resolved), whatever
// stands there: strace sends SIGSTOP as that call is entered. The opening
// itself still runs (opening a file does not look at signals), and the
// process stops as the call returns, before it does anything with the
// result; a signal sent while it is held is taken first thing after the
// release. strace runs as a grandchild (-D), so the process started under
// the prefix is romlist itself: signals reach it, and its parent sees its
// own end.
// HoldUsable says why this cannot be done here.
bool HoldUsable(std::string& why);
std::vector<std::string> HoldPrefix(const std::string& path, const std::string& traceFile);
// The same hold at the when-th call (pwrite64, ...) on the path: the call
// is made, and the process stops as it returns.
std::vector<std::string> HoldPrefixAt(const std::string& path, const std::string& call, int when,
                                      const std::string& traceFile);
// The state letter of /proc/<pid>/stat ('R', 'S', 'T', ...), or 0 when there
// is no such process.
char ProcessState(pid_t pid);
// Whether the process is seen stopped at the hold, waiting a bounded while;
// false at once when it has ended. The trace file is the one of HoldPrefix.
bool WaitHeld(pid_t pid, const std::string& traceFile);
// Whether the process is blocked in the system call (its number), waiting a
// bounded while for it; for the moments that no row tells.
bool WaitInSystemCall(pid_t pid, long number);
// For a failure: the state of the process and what strace traced.
std::string DescribeHold(pid_t pid, const std::string& traceFile);
// Lets a held run go on.
void ReleaseHeld(pid_t pid);
