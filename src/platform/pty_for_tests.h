// For unit tests: a pseudo-terminal of the test's own, and a comparison of
// terminal settings.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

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

inline bool SameSettings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag
        && a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}
