// For tests: a pseudo-terminal of the test's own, a program run with it as
// its controlling terminal, and a comparison of terminal settings.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "deadline.h"
#include "programs.h"

// What is typed is written to the master; the program's side is the slave.
struct Pty {
    int master = -1;
    int slave = -1;
    Pty()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            ADD_FAILURE() << "no pseudo-terminal";
            return;
        }
        slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave < 0)
            ADD_FAILURE() << "cannot open the slave";
    }
    ~Pty()
    {
        close(slave);
        close(master);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    termios Settings() const
    {
        termios t {};
        EXPECT_EQ(tcgetattr(slave, &t), 0);
        return t;
    }

    int Waiting() const
    {
        int n = 0;
        ioctl(slave, FIONREAD, &n);
        return n;
    }

    // Waits (bounded) until count bytes of type-ahead are waiting.
    bool WaitFor(int count) const
    {
        for (int i = 0; i < 2000; ++i) {
            if (Waiting() >= count)
                return true;
            timespec pause {0, 5'000'000};
            nanosleep(&pause, nullptr);
        }
        return false;
    }

    // All that the slave side wrote, once the writer has ended.
    std::string Output() const
    {
        std::string out;
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        char buffer[4096];
        for (;;) {
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }
};

// How a program run on the pty ended, what it wrote to the terminal, and
// its peak memory.
struct PtyRun {
    int status = -1; // exit status, or -1 when ended by a signal
    int signal = 0;
    std::string output;
    long maxRssKiB = 0;
};

// Starts argv (argv[0] a path) in cwd in a session of its own whose
// controlling terminal is the pty's slave, with exactly the environment env
// ("NAME=value"). Standard input, output and error are the slave too, or,
// with standardOnTerminal false, /dev/null: then the program reaches the
// terminal only by opening /dev/tty, and nothing it starts holds the slave.
// Returns the process id.
inline pid_t StartOnPty(const Pty& pty, const std::vector<std::string>& argv,
                        const std::string& cwd, const std::vector<std::string>& env,
                        bool standardOnTerminal = true)
{
    std::vector<std::string> args = argv;
    std::vector<std::string> vars = env;
    std::vector<char*> argp = NullEnded(args);
    std::vector<char*> envp = NullEnded(vars);
    const std::string slave = ptsname(pty.master);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int fd = open(slave.c_str(), O_RDWR); // becomes the controlling terminal
        if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0)
            _exit(126);
        if (!standardOnTerminal) {
            close(fd);
            fd = open("/dev/null", O_RDWR);
        }
        dup2(fd, 0);
        dup2(fd, 1);
        dup2(fd, 2);
        close_range(3, ~0U, 0);
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        execve(argp[0], argp.data(), envp.data());
        _exit(127);
    }
    return pid;
}

// Runs argv as StartOnPty starts it, the slave its standard input, output
// and error. The master is read as the program writes; meanwhile is called
// once the program runs (it may type, look at the settings, ...).
inline PtyRun RunOnPty(
    const Pty& pty, const std::vector<std::string>& argv, const std::string& cwd,
    const std::vector<std::string>& env, const std::function<void()>& meanwhile = [] {})
{
    PtyRun run;
    const pid_t pid = StartOnPty(pty, argv, cwd, env);
    meanwhile();
    fcntl(pty.master, F_SETFL, fcntl(pty.master, F_GETFL) | O_NONBLOCK);
    char buffer[65536];
    auto drain = [&] {
        for (ssize_t n; (n = read(pty.master, buffer, sizeof buffer)) > 0;)
            run.output.append(buffer, static_cast<std::size_t>(n));
    };
    int wstatus = 0;
    rusage usage {};
    for (const Deadline until = DeadlineIn(runDeadlineMs);;) {
        // Woken by output or, at the latest, to look whether it has ended.
        pollfd readable {pty.master, POLLIN, 0};
        poll(&readable, 1, 20);
        drain();
        pid_t ended = wait4(pid, &wstatus, WNOHANG, &usage);
        if (ended == pid || (ended < 0 && errno != EINTR))
            break;
        if (Passed(until)) {
            ADD_FAILURE() << argv[0] << " on the pseudo-terminal did not end within "
                          << runDeadlineMs / 1000 << " s; it wrote:\n"
                          << run.output;
            kill(pid, SIGKILL);
            while (wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) { }
            break;
        }
    }
    drain();
    if (WIFEXITED(wstatus))
        run.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus))
        run.signal = WTERMSIG(wstatus);
    run.maxRssKiB = usage.ru_maxrss;
    return run;
}

inline bool SameSettings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag
        && a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}
