#include "platform/keyboard.h"

#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "pty.h"

namespace {

// The keyboard is taken on the pty's slave: it is given back before the
// slave closes, also when a failed assertion ends the test early.
struct KeyboardPty : Pty {
    ~KeyboardPty() { ReleaseKeyboard(); }
};

TEST(Keyboard, TakenEchoLineEditingSuspendAndFlowControlOffCtrlCStays)
{
    KeyboardPty pty;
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
    KeyboardPty pty;
    termios before = pty.Settings();
    ASSERT_TRUE(TakeKeyboard(pty.slave));
    ReleaseKeyboard();
    EXPECT_TRUE(SameSettings(pty.Settings(), before));
    ReleaseKeyboard();
    EXPECT_TRUE(SameSettings(pty.Settings(), before));
}

TEST(Keyboard, ReleaseFromSignalRestoresTheSettings)
{
    KeyboardPty pty;
    termios before = pty.Settings();
    ASSERT_TRUE(TakeKeyboard(pty.slave));
    ReleaseKeyboardFromSignal();
    EXPECT_TRUE(SameSettings(pty.Settings(), before));
}

TEST(Keyboard, KeysTypedMeanwhileWaitUnshownAsTypeAhead)
{
    KeyboardPty pty;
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
    KeyboardPty pty;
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
    KeyboardPty pty;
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
