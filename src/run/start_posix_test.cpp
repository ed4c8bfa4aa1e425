// The start of a run on a POSIX host, seen from inside through the
// host-call table: the steps of StartRun in their order. It runs in a child
// of its own, since a start catches the process's signals and opens its
// terminal.

#include "run/start.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <new>
#include <string>
#include <unistd.h>

#include "common/console.h"
#include "common/print_ends.h"
#include "platform/posix/host_calls.h"

#include "in_child.h"

namespace {

// What the child's start did, in order; the fake calls append to it.
std::string events;

void Note(const std::string& event)
{
    events += event + "; ";
}

std::string Name(int signal)
{
    return std::string("SIG") + sigabbrev_np(signal);
}

// The start's host calls noted; the terminal is /dev/null, which takes
// every write and knows no size, so the display shows on it as on a
// terminal of 25 by 80.
void NoteTheStart()
{
    host.fcntl.call = [](int fd, int command, int argument) {
        if (command == F_GETFD)
            Note("look at " + std::to_string(fd));
        return ::fcntl(fd, command, argument);
    };
    host.open.call = [](const char* path, int flags, mode_t mode) {
        if (std::strcmp(path, "/dev/tty") == 0) {
            Note("open the terminal");
            return ::open("/dev/null", O_RDWR | O_CLOEXEC);
        }
        const int fd = ::open(path, flags, mode);
        Note(std::string("open ") + path + " as " + std::to_string(fd));
        return fd;
    };
    host.sigaction.call = [](int signal, const struct sigaction* action, struct sigaction* former) {
        const bool ignored = action != nullptr && action->sa_handler == SIG_IGN;
        if (signal == SIGPIPE || signal == SIGXFSZ)
            Note((ignored ? "ignore " : "set ") + Name(signal));
        // The first of the run's signals caught: the console is opening.
        if (signal == SIGINT && !ignored)
            Note(std::string("catch SIGINT, the ends ")
                 + (breakEnd != nullptr && pendingErrorCheck != nullptr ? "handed" : "missing")
                 + ", memory " + (std::get_new_handler() != nullptr ? "caught" : "not caught"));
        return ::sigaction(signal, action, former);
    };
    host.write.call = [](int fd, const void* bytes, size_t count) -> ssize_t {
        if (fd != STDERR_FILENO
            && std::string_view(static_cast<const char*>(bytes), count).find("\x1b[2J")
                != std::string_view::npos)
            Note("clear the screen");
        return static_cast<ssize_t>(count);
    };
}

TEST(StartRun, ItsStepsComeInTheirOrder)
{
    const ChildEnd end = RunInChild([] {
        // A launcher left standard input closed: the first open of the run
        // must be the one that fills it.
        close(STDIN_FILENO);
        setenv("TERM", "xterm", 1);
        std::set_new_handler(nullptr);
        breakEnd = nullptr;
        pendingErrorCheck = nullptr;
        events.clear();
        NoteTheStart();
        StartRun();
        return events;
    });
    EXPECT_EQ(end.answer,
              "look at 0; open /dev/null as 0; look at 1; look at 2; ignore SIGPIPE; "
              "ignore SIGXFSZ; catch SIGINT, the ends handed, memory caught; open the terminal; "
              "clear the screen; ");
}

} // namespace
