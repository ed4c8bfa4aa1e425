#include "harness.h"

#include "common/files_for_tests.h"
#include "emulation.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

std::string BuildDir()
{
    if (const char* dir = std::getenv("ROMLIST_BUILD_DIR"))
        return dir;
    return ROMLIST_BUILD_DIR;
}

std::string BuildPath(const std::string& program)
{
    return BuildDir() + "/" + program;
}

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/romlist-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path = buffer.data();
}

TempDir::~TempDir()
{
    RemoveScratch(path);
}

namespace {

void ReadAll(int outFd, int errFd, std::string& out, std::string& err)
{
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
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

    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        bool replaced = false;
        for (const auto& [name, value] : options.env)
            replaced = replaced || entry.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced)
            envStrings.push_back(entry);
    }
    for (const auto& [name, value] : options.env)
        envStrings.push_back(name + "=" + value);

    std::vector<char*> args;
    args.reserve(full.size() + 1);
    for (auto& a : full)
        args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<char*> envp;
    envp.reserve(envStrings.size() + 1);
    for (auto& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);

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
    return StartedProgram {pid, outPipe[0], errPipe[0]};
}

RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options)
{
    StartedProgram started = StartProgram(argv, options);
    RunResult result;
    ReadAll(started.outFd, started.errFd, result.out, result.err);
    int wstatus = 0;
    while (waitpid(started.pid, &wstatus, 0) < 0 && errno == EINTR) { }
    if (WIFEXITED(wstatus)) {
        result.status = WEXITSTATUS(wstatus);
    } else if (WIFSIGNALED(wstatus)) {
        result.signal = WTERMSIG(wstatus);
    }
    return result;
}

RunResult RunRomlist(const std::string& dir, const RunOptions& options)
{
    RunOptions withDir = options;
    withDir.cwd = dir;
    return RunProgram({BuildPath("romlist")}, withDir);
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

bool PathExists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void MakeDirectory(const std::string& path)
{
    std::filesystem::create_directories(path);
}

void WriteConfig(const std::string& dir, const std::string& baseDir, const std::string& listDir,
                 const std::string& count)
{
    WriteBytes(dir + "/romlist.cfg", baseDir + "\r\n" + listDir + "\r\n" + count + "\r\n");
}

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

std::vector<std::string> LogRows(const std::string& err)
{
    std::vector<std::string> rows;
    std::string row;
    for (char c : err) {
        if (c == '\n') {
            rows.push_back(row);
            row.clear();
        } else {
            row += c;
        }
    }
    if (!row.empty())
        rows.push_back(row);
    return rows;
}
