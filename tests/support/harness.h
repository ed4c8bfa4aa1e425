// What the end-to-end suites share: running the built programs in a fresh
// temporary directory and looking at the files they leave.
#pragma once

#include <string>
#include <utility>
#include <vector>

// The built binaries (romlist and the tools) live here.
std::string BuildDir();
std::string BuildPath(const std::string& program);

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it
// when the value goes out of scope.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

struct RunResult {
    int status = -1; // exit status, or -1 when ended by a signal
    int signal = 0;  // the signal that ended it, or 0
    std::string out; // standard output
    std::string err; // standard error
};

struct RunOptions {
    std::string cwd; // empty: the current directory
    std::vector<std::pair<std::string, std::string>>
        env;                         // added to (or replacing in) the environment
    std::vector<std::string> prefix; // a wrapper command (strace, prlimit, ...)
    bool detachTerminal = true;      // a new session, so that /dev/tty does not open
};

// Runs argv (argv[0] a path) with no standard input, and waits for it. A
// program of the build directory starts through EmulatorPrefix()
// (emulation.h), after any wrapper.
RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options);

// A program started as RunProgram starts it, not yet waited for: its
// standard output and error are the read ends of two pipes.
struct StartedProgram {
    int pid = -1;
    int outFd = -1;
    int errFd = -1;
};
StartedProgram StartProgram(const std::vector<std::string>& argv, const RunOptions& options);

// romlist itself, in dir, with no terminal.
RunResult RunRomlist(const std::string& dir, const RunOptions& options = {});

void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);
bool PathExists(const std::string& path);
void MakeDirectory(const std::string& path);

// A romlist.cfg of the three lines, each ended by CR LF.
void WriteConfig(const std::string& dir, const std::string& baseDir, const std::string& listDir,
                 const std::string& count);

// An area file whose record j (from 1) has offlineCd offlineCds[j-1]; every
// other byte is 0, unless fill is given.
std::string AreaFileBytes(const std::vector<int>& offlineCds, char fill = 0);

// The lines of a row log on standard error, without their line ends.
std::vector<std::string> LogRows(const std::string& err);
