// For unit tests that link the program's own code: a whole run made inside
// the test's process, as main makes it (the configuration read, every list
// written), with the ends caught (run_end.h), the row log and the detail
// line on a standard error of the test's own, and the current directory the
// library's. Only the process's own start is left out (the standard
// descriptors, the signals, the terminal): what a run does with its files
// is all there, and a test can hand any host call any answer
// (platform/posix/host_calls.h) without a tool or a privilege.
#pragma once

#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "area/area.h"
#include "common/console.h"
#include "platform/dos_file.h"
#include "platform/failure_note.h"
#include "run/cd_lists.h"
#include "run/config.h"
#include "run/steps.h"
#include "run_end.h"

struct WholeRun {
    int status = -1; // the exit status; -1: the run returned, which it never may
    int signal = 0;  // the signal it would have ended by, or 0
    std::string log; // what it wrote on standard error: the row log, the detail line
};

// Everything a run keeps from one to the next in one process (what a fresh
// process has not): the area file's count and the files kept from the
// lists, the failure noted last. The step names are handed down once, as
// main hands them.
inline void StartLikeAFreshProcess()
{
    static const std::span<const StepName> stepTables[] = {runStepNames, AreaStepNames()};
    NameSteps(stepTables);
    ForgetAreaFile();
    ForgetKeptFiles();
    ForgetFailure();
}

// The bytes of the descriptor's file from its start, read past the host
// table so that a test's replaced entries never see them.
inline std::string ReadWholeDescriptor(int fd)
{
    std::string bytes;
    char buffer[4096];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n <= 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
}

// Keeps the process's standard error and current directory while a run
// uses its own, and puts both back when it goes. The log is an unlinked
// file of the directory: seekable, so it never fills as a pipe would.
struct RunSurroundings {
    int savedError = ::dup(STDERR_FILENO);
    int savedDirectory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int log = -1;

    RunSurroundings(const std::string& directory, const std::string& logDirectory)
    {
        const std::string logPath = logDirectory + "/standard-error";
        log = ::open(logPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (savedError < 0 || savedDirectory < 0 || log < 0 || ::unlink(logPath.c_str()) != 0
            || ::dup2(log, STDERR_FILENO) < 0 || ::chdir(directory.c_str()) != 0)
            throw std::runtime_error("cannot set up a run in " + directory);
    }
    ~RunSurroundings()
    {
        ::dup2(savedError, STDERR_FILENO);
        ::fchdir(savedDirectory);
        ::close(savedError);
        ::close(savedDirectory);
        ::close(log);
    }
    RunSurroundings(const RunSurroundings&) = delete;
    RunSurroundings& operator=(const RunSurroundings&) = delete;
};

// A whole run in directory (which holds romlist.cfg). logDirectory takes
// the standard-error file for the while; it must not be under directory,
// whose tree the test compares.
inline WholeRun RunWholeInProcess(const std::string& directory, const std::string& logDirectory)
{
    StartLikeAFreshProcess();
    WholeRun run;
    RunSurroundings surroundings(directory, logDirectory);
    {
        RunEndCatcher catcher;
        StartRowLog(STDERR_FILENO, ConsoleView());
        const std::optional<RunEnded> end = EndOf([] {
            ClearScreen();
            ReadConfiguration();
            GenerateCdLists();
        });
        if (end) {
            run.status = end->status;
            run.signal = end->signal;
        } else {
            CloseAllFiles();
            CloseConsole();
        }
    }
    run.log = ReadWholeDescriptor(surroundings.log);
    return run;
}
