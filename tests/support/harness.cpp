#include "harness.h"

#include "emulation.h"
#include "programs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

std::string BuildDir()
{
    if (const char* dir = std::getenv("ROMLIST_BUILD_DIR"))
        return dir;
    return ROMLIST_BUILD_DIR;
}

// StartProgram recognises the build's programs by this directory prefix and puts the emulator in
// front of them.
std::string BuildPath(const std::string& program)
{
    return BuildDir() + "/" + program;
}

namespace {

// What every run starts from: the caller's PATH, so that a wrapper or a
// shell finds the host's programs as the suite does, and the sanitizers'
// own settings, which belong to the build under test. Nothing else: a
// variable exported where the suite runs (a drive, NO_COLOR, TERM) must not
// change what a test sees, so each test names what its run gets.
std::vector<std::string> CleanEnvironment()
{
    std::vector<std::string> kept;
    for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name))
            kept.push_back(std::string(name) + "=" + value);
    }
    return kept;
}

} // namespace

StartedProgram StartProgram(const std::vector<std::string>& argv, const RunOptions& options)
{
    std::vector<std::string> full = options.prefix;
    // A program of the build directory is built for the machine the suite
    // runs on, which may be an emulated one; a wrapper is a host program.
    if (!argv.empty() && argv[0].starts_with(BuildDir() + "/"))
        full.insert(full.end(), EmulatorPrefix().begin(), EmulatorPrefix().end());
    full.insert(full.end(), argv.begin(), argv.end());

    std::vector<std::string> envStrings = CleanEnvironment();
    for (const auto& variable : options.env) {
        const std::string named = variable.first + "=";
        std::erase_if(envStrings,
                      [&](const std::string& entry) { return entry.starts_with(named); });
        envStrings.push_back(named + variable.second);
    }

    std::vector<char*> args = NullEnded(full);
    std::vector<char*> envp = NullEnded(envStrings);

    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (options.detachTerminal)
            setsid();
        int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // Descriptors the test runner left open must not count against the
        // child's limits (prlimit --nofile) nor leak into it.
        close_range(3, ~0U, 0);
        signal(SIGPIPE, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
            _exit(126);
        execve(args[0], args.data(), envp.data());
        // A wrapper given by name is looked up on PATH.
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    StartedProgram started;
    started.pid = pid;
    started.deadline = DeadlineIn(runDeadlineMs);
    for (const std::string& word : full)
        started.command += (started.command.empty() ? "" : " ") + word;
    started.outFd = outPipe[0];
    started.errFd = errPipe[0];
    return started;
}

bool ReadSome(StartedProgram& run)
{
    return ReadSome(run, run.deadline);
}

// True means that the caller may call again, not that bytes came. False means that both pipes are
// closed, the time is up, or poll failed.
bool ReadSome(StartedProgram& run, Deadline until)
{
    pollfd fds[2] = {{run.outFd, POLLIN, 0}, {run.errFd, POLLIN, 0}};
    std::string* sinks[2] = {&run.result.out, &run.result.err};
    int* owners[2] = {&run.outFd, &run.errFd};
    if (run.outFd < 0 && run.errFd < 0)
        return false;
    const int ready = poll(fds, 2, MsLeft(until));
    if (ready < 0)
        return errno == EINTR && !Passed(until);
    if (ready == 0)
        return false; // the deadline has passed
    char buffer[65536];
    for (int i = 0; i < 2; ++i) {
        // poll passes over a negative descriptor, so a closed pipe needs no special case. A
        // hang-up sets revents too, and the read then returns 0.
        if (fds[i].fd < 0 || fds[i].revents == 0)
            continue;
        ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
            sinks[i]->append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            close(fds[i].fd);
            *owners[i] = -1;
        }
    }
    return true;
}

// A run already finished has pid -1 and gives its stored result again.
RunResult FinishRun(StartedProgram& run)
{
    // Never -1: that would wait for any child.
    if (run.pid <= 0)
        return run.result;
    while (ReadSome(run)) { }
    int wstatus = 0;
    const bool pipesEnded = run.outFd < 0 && run.errFd < 0;
    // Pipes still open here mean that the deadline passed, or that some process still holds a
    // write end; the wait is then skipped and the program killed.
    if (!pipesEnded || !WaitForEnd(run.pid, run.deadline, wstatus)) {
        ADD_FAILURE() << run.command << " did not end within " << runDeadlineMs / 1000
                      << " s; its standard error so far:\n"
                      << run.result.err;
        kill(run.pid, SIGKILL);
        // Reaps the killed process, so wstatus is valid for the decoding below; a signal in
        // between only repeats the wait.
        while (waitpid(run.pid, &wstatus, 0) < 0 && errno == EINTR) { }
        for (int* fd : {&run.outFd, &run.errFd}) {
            if (*fd >= 0)
                close(*fd);
            *fd = -1;
        }
    }
    if (WIFEXITED(wstatus))
        run.result.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus))
        run.result.signal = WTERMSIG(wstatus);
    run.pid = -1;
    return run.result;
}

RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options)
{
    StartedProgram started = StartProgram(argv, options);
    return FinishRun(started);
}

RunResult RunRomlist(const std::string& dir, const RunOptions& options)
{
    RunOptions withDir = options;
    withDir.cwd = dir;
    return RunProgram({BuildPath("romlist")}, withDir);
}

void WriteConfig(const std::string& dir, const std::string& baseDir, const std::string& listDir,
                 const std::string& count)
{
    WriteBytes(dir + "/romlist.cfg", baseDir + "\r\n" + listDir + "\r\n" + count + "\r\n");
}

// Each CD gets 4096 bytes of fill with its number at offset 1272, low byte first. For 300 (0x012C)
// as the second entry, byte 5368 is 0x2C and byte 5369 is 0x01. Numbers are reduced to 16 bits, so
// -1 is stored as FF FF.
std::string AreaFileBytes(const std::vector<int>& offlineCds, char fill)
{
    std::string bytes(offlineCds.size() * 4096, fill);
    for (size_t j = 0; j < offlineCds.size(); ++j) {
        auto value = static_cast<uint16_t>(offlineCds[j]);
        bytes[j * 4096 + 1272] = static_cast<char>(value & 0xFF);
        bytes[j * 4096 + 1273] = static_cast<char>(value >> 8);
    }
    return bytes;
}
