// Leases held elsewhere, end to end: another program's lease on a list or
// on the area file (the kernel's form of an NFS server's delegation and a
// file server's oplock) refuses romlist's open without blocking while it
// is being broken. The run waits it out and ends exactly as without it,
// whether the holder lets go at once or only after a second.

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "faults.h"

namespace {

// A helper process that takes a lease on the file and holds it until it is
// told that it is being broken, then holds on for holdMs and lets go.
struct LeaseHolder {
    LeaseHolder(const std::string& path, int type, int holdMs)
    {
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0) {
            why = "no pipe";
            return;
        }
        // The break comes as SIGIO, taken by sigtimedwait: blocked before
        // the fork, so that it can never end the helper.
        sigset_t io;
        sigemptyset(&io);
        sigaddset(&io, SIGIO);
        sigset_t saved;
        sigprocmask(SIG_BLOCK, &io, &saved);
        pid = fork();
        if (pid == 0) {
            close(pipeFds[0]);
            const int fd = open(path.c_str(), (type == F_WRLCK ? O_RDWR : O_RDONLY) | O_CLOEXEC);
            char answer = fd >= 0 && fcntl(fd, F_SETLEASE, type) == 0 ? 'h' : 'e';
            if (write(pipeFds[1], &answer, 1) != 1 || answer == 'e')
                _exit(1);
            timespec limit {30, 0};
            if (sigtimedwait(&io, nullptr, &limit) != SIGIO)
                _exit(2);
            timespec hold {holdMs / 1000, holdMs % 1000 * 1'000'000L};
            nanosleep(&hold, nullptr);
            // Said before the lease goes: once it has, the open it held
            // back goes through, and the run may end before a word said
            // after it has come.
            answer = 'b';
            if (write(pipeFds[1], &answer, 1) != 1)
                _exit(1);
            _exit(fcntl(fd, F_SETLEASE, F_UNLCK) == 0 ? 0 : 1);
        }
        sigprocmask(SIG_SETMASK, &saved, nullptr);
        close(pipeFds[1]);
        fromHolder = pipeFds[0];
        char answer = 0;
        if (pid < 0 || read(fromHolder, &answer, 1) != 1 || answer != 'h')
            why = "the kernel gives no lease here (fs.leases-enable, or the file system)";
    }
    ~LeaseHolder()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (fromHolder >= 0)
            close(fromHolder);
    }
    LeaseHolder(const LeaseHolder&) = delete;
    LeaseHolder& operator=(const LeaseHolder&) = delete;

    // Whether the lease was broken and given up, as the run ended: the
    // holder says so before the open it let through is made.
    bool Broken() const
    {
        pollfd said {fromHolder, POLLIN, 0};
        char answer = 0;
        return poll(&said, 1, 0) == 1 && read(fromHolder, &answer, 1) == 1 && answer == 'b';
    }

    pid_t pid = -1;
    int fromHolder = -1;
    std::string why; // empty: the lease is held
};

const std::vector<int> twoCds = {1, 2, 1, 2};
const std::map<int, std::string> oldLists
    = {{1, "old one\r\n"}, {2, "old two\r\n"}, {3, "old three\r\n"}, {4, "above the count\r\n"}};

TEST(Leases, ARunWaitsOutALeaseBeingBroken)
{
    struct Case {
        const char* name;
        bool onAreaFile; // else on the list of CD 1
        int type;
        bool broken; // whether the run's opens break it
    };
    const Case cases[] = {
        {"a read lease on a list", false, F_RDLCK, true},
        // A read lease does not stand in the way of the read-only opens.
        {"a read lease on the area file", true, F_RDLCK, false},
        {"a write lease on the area file", true, F_WRLCK, true},
    };
    for (const Case& c : cases) {
        for (int holdMs : {0, 1000}) {
            const std::string name
                = std::string(c.name) + ", let go after " + std::to_string(holdMs) + " ms";
            SCOPED_TRACE(name);
            FaultLibrary library(twoCds, 3, oldLists);
            LeaseHolder holder(c.onAreaFile ? library.areaFile : library.List(1), c.type, holdMs);
            if (!holder.why.empty())
                GTEST_SKIP() << holder.why;
            RunResult run = library.Run();
            ExpectFinished(library, run, name);
            EXPECT_EQ(DetailLine(run.err), "");
            EXPECT_EQ(holder.Broken(), c.broken);
        }
    }
}

} // namespace
