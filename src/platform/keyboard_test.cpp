#include "platform/keyboard.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// A pseudo-terminal of the test's own: the keys are written to the master,
// the program's side is the slave.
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
        ReleaseKeyboard();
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
};

bool SameSettings(const termios& a, const termios& b)
{
    if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag
        || a.c_lflag != b.c_lflag)
        return false;
    for (int i = 0; i < NCCS; ++i) {
        if (a.c_cc[i] != b.c_cc[i])
            return false;
    }
    return true;
}

TEST(Keyboard, TakenEchoLineEditingSuspendAndFlowControlOffCtrlCStays)
{
    Pty pty;
    termios before = pty.Settings();
    ASSERT_TRUE(before.c_lflag & ECHO);
    ASSERT_TRUE(before.c_lflag & ICANON);
    ASSERT_TRUE(TakeKeyboard(pty.slave));
    termios during = pty.Settings();
    EXPECT_FALSE(during.c_lflag & ECHO);
    EXPECT_FALSE(during.c_lflag & ICANON);
    EXPECT_TRUE(during.c_lflag & ISIG);
    EXPECT_FALSE(during.c_iflag & IXON);
    EXPECT_EQ(during.c_cc[VSUSP], _POSIX_VDISABLE);
    EXPECT_EQ(during.c_cc[VINTR], before.c_cc[VINTR]);
    // Output is left as it was.
    EXPECT_EQ(during.c_oflag, before.c_oflag);
}

TEST(Keyboard, ReleaseRestoresTheSettingsAndIsIdempotent)
{
    Pty pty;
    termios before = pty.Settings();
    ASSERT_TRUE(TakeKeyboard(pty.slave));
    ReleaseKeyboard();
    EXPECT_TRUE(SameSettings(pty.Settings(), before));
    ReleaseKeyboard();
    EXPECT_TRUE(SameSettings(pty.Settings(), before));
}

TEST(Keyboard, ReleaseFromSignalRestoresTheSettings)
{
    Pty pty;
    termios before = pty.Settings();
    ASSERT_TRUE(TakeKeyboard(pty.slave));
    ReleaseKeyboardFromSignal();
    EXPECT_TRUE(SameSettings(pty.Settings(), before));
}

TEST(Keyboard, KeysTypedMeanwhileWaitUnshownAsTypeAhead)
{
    Pty pty;
    ASSERT_TRUE(TakeKeyboard(pty.slave));
    ASSERT_EQ(write(pty.master, "ls\r", 3), 3);
    ASSERT_TRUE(pty.WaitFor(3));
    // No echo comes back on the master.
    fcntl(pty.master, F_SETFL, fcntl(pty.master, F_GETFL) | O_NONBLOCK);
    char echo[16];
    errno = 0;
    EXPECT_LT(read(pty.master, echo, sizeof echo), 0);
    EXPECT_EQ(errno, EAGAIN);
    // Back in line mode the keys are still there for the next reader.
    ReleaseKeyboard();
    EXPECT_EQ(pty.Waiting(), 3);
}

TEST(Keyboard, FlushTypeAheadDiscardsTheKeys)
{
    Pty pty;
    ASSERT_TRUE(TakeKeyboard(pty.slave));
    ASSERT_EQ(write(pty.master, "abc", 3), 3);
    ASSERT_TRUE(pty.WaitFor(3));
    FlushTypeAhead();
    EXPECT_EQ(pty.Waiting(), 0);
}

TEST(Keyboard, NotTakenOutsideTheForeground)
{
    // The pty is not the test's controlling terminal, so the process is not
    // in its foreground: the settings stay as they are.
    Pty pty;
    termios before = pty.Settings();
    EXPECT_FALSE(OpenKeyboard(pty.slave));
    EXPECT_TRUE(SameSettings(pty.Settings(), before));
    // In line mode only a whole line counts as waiting.
    ASSERT_EQ(write(pty.master, "abc\n", 4), 4);
    ASSERT_TRUE(pty.WaitFor(4));
    FlushTypeAhead(); // nothing taken: the type-ahead is not ours to discard
    EXPECT_EQ(pty.Waiting(), 4);
}

TEST(Keyboard, TakingAnFdThatIsNoTerminalFails)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_FALSE(TakeKeyboard(fds[0]));
    ReleaseKeyboard();
    close(fds[0]);
    close(fds[1]);
}

} // namespace
