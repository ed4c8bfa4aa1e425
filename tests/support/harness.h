// What the end-to-end suites share: running the built programs in a fresh
// temporary directory and looking at the files they leave.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "deadline.h"
#include "files.h"
#include "rows.h"
#include "temp_dir.h"

// The built binaries (romlist and the tools) live here.
std::string BuildDir();
std::string BuildPath(const std::string& program);

struct RunResult {
    int status = -1; // exit status, or -1 when ended by a signal
    int signal = 0;  // the signal that ended it, or 0
    std::string out; // standard output
    std::string err; // standard error
};

struct RunOptions {
    std::string cwd; // empty: the current directory
    // The run's environment beside the caller's PATH and the sanitizers'
    // settings (which a name here replaces): nothing else of the suite's
    // own environment reaches it.
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> prefix; // a wrapper command (strace, prlimit, ...)
    bool detachTerminal = true;      // a new session, so that /dev/tty does not open
};

// Runs argv (argv[0] a path) with no standard input, and waits for it. A
// program of the build directory starts through EmulatorPrefix()
// (emulation.h), after any wrapper.
RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options);

// A program started as RunProgram starts it, not yet waited for: its
// standard output and error are the read ends of two pipes, read into result
// as they come. It must have ended by its deadline, runDeadlineMs after the
// start.
struct StartedProgram {
    int pid = -1;
    int outFd = -1;
    int errFd = -1;
    RunResult result;
    std::string command; // the command line, for failures
    Deadline deadline {0};
};
StartedProgram StartProgram(const std::vector<std::string>& argv, const RunOptions& options);
// One wait, until the deadline at the latest, for either pipe and what it
// holds then; false once both are at their end or the deadline has passed
// (the program's own, unless another is given).
bool ReadSome(StartedProgram& run);
bool ReadSome(StartedProgram& run, Deadline until);
// Reads the rest and waits for the end. A program still running at its
// deadline fails the test, with the command and its standard error so far,
// and is killed (by its id) and reaped.
RunResult FinishRun(StartedProgram& run);

// romlist itself, in dir, with no terminal.
RunResult RunRomlist(const std::string& dir, const RunOptions& options = {});

// A romlist.cfg of the three lines, each ended by CR LF.
void WriteConfig(const std::string& dir, const std::string& baseDir, const std::string& listDir,
                 const std::string& count);

// An area file whose record j (from 1) has offlineCd offlineCds[j-1]; every
// other byte is 0, unless fill is given.
std::string AreaFileBytes(const std::vector<int>& offlineCds, char fill = 0);
