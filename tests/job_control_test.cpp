// Job control in a real terminal (a tmux pane with an interactive bash):
// a run stopped from outside and continued with fg or bg, and a run started
// in the background. tools/console_driver stands for romlist (it opens and
// ends the console as romlist does) because its pause items hold the run
// where the test acts, without timing anything.

#include <gtest/gtest.h>

#include <csignal>
#include <termios.h>

#include "faults.h"
#include "pty.h"
#include "tmux.h"

namespace {

struct JobRun {
    explicit JobRun(int rows = 25)
        : pane(80, rows)
    {
    }
    TmuxPane pane;

    std::string File(const std::string& name) const { return pane.dir / name; }
    bool Exists(const std::string& name) const { return PathExists(File(name)); }
    void Go(const std::string& name) const { WriteBytes(File(name), ""); }
    bool WaitFor(const std::string& name) const
    {
        return WaitUntil([&] { return Exists(name); });
    }

    // The job: sh (the process group's leader, whose id it writes) running
    // the driver, which shows "one", holds, shows "two", holds, ends; and
    // the terminal's settings before and after.
    void Start(const std::string& ending) const
    {
        std::string driver = ShellProgram(BuildPath("console_driver"));
        WriteBytes(File("run.sh"),
                   "echo $$ > group.tmp && mv group.tmp group\nstty -g > before\n" + driver
                       + " clear text:one newline dump:one pause:go-two text:two dump:two"
                         " pause:go-end newline\necho $? > status\nstty -g > after\ntouch ended\n");
        pane.Command("cd " + ShellQuote(pane.dir.path) + " && sh run.sh" + ending);
    }

    pid_t Group() const
    {
        if (!WaitFor("group"))
            return -1;
        return std::stoi(ReadBytes(File("group")));
    }

    // The state letter of the process (R, S, T, ...), or '?'.
    // The job is stopped, or running, and the shell holds the terminal again
    // (the pane's foreground process is bash).
    bool ShellHasTheTerminal(pid_t group, bool stopped) const
    {
        return WaitUntil([&] {
            return (ProcessState(group) == 'T') == stopped
                && pane.Format("#{pane_current_command}") == "bash";
        });
    }

    bool KeyboardTaken() const
    {
        termios settings = pane.Settings();
        return (settings.c_lflag & ECHO) == 0 && (settings.c_lflag & ICANON) == 0
            && settings.c_cc[VSUSP] == _POSIX_VDISABLE;
    }

    // bash's readline reads a line: no line editing of the terminal's, and
    // the suspend key as bash leaves it (the run disables it). The settings
    // then are the shell's own.
    bool ShellReading() const
    {
        return WaitUntil([&] {
            termios settings = pane.Settings();
            return (settings.c_lflag & ICANON) == 0 && settings.c_cc[VSUSP] != _POSIX_VDISABLE;
        });
    }

    // fg: the keyboard taken again and the cursor hidden; then "two" lands
    // on the grid's cell (row 2, column 1), not where the shell's lines left
    // the terminal's cursor.
    void ForegroundAgain() const
    {
        pane.Command("fg");
        EXPECT_TRUE(WaitUntil([&] { return Cursor() == "0" && KeyboardTaken(); }));
        Go("go-two");
        ASSERT_TRUE(WaitFor("two"));
        EXPECT_TRUE(WaitUntil([&] { return pane.Screen()[1].starts_with("two"); }))
            << pane.Tmux({"capture-pane", "-p"});
    }

    std::string Cursor() const { return pane.Format("#{cursor_flag}"); }
};

class JobControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_TMUX();
        run = std::make_unique<JobRun>();
        if (!run->pane.ok)
            GTEST_SKIP() << "no tmux pane with a shell here";
    }
    std::unique_ptr<JobRun> run;
};

TEST_F(JobControl, StopFromOutsideThenFgTakesTheTerminalAgainAndBgLeavesItToTheShell)
{
    run->Start("");
    ASSERT_TRUE(run->WaitFor("one"));
    const pid_t group = run->Group();
    ASSERT_GT(group, 0);
    EXPECT_EQ(run->Cursor(), "0");
    EXPECT_TRUE(run->KeyboardTaken());

    ASSERT_EQ(kill(-group, SIGTSTP), 0);
    ASSERT_TRUE(run->ShellHasTheTerminal(group, true));
    // The prompt comes with the cursor shown.
    EXPECT_EQ(run->Cursor(), "1");

    run->ForegroundAgain();

    ASSERT_EQ(kill(-group, SIGTSTP), 0);
    ASSERT_TRUE(run->ShellHasTheTerminal(group, true));
    run->pane.Command("bg");
    ASSERT_TRUE(run->ShellHasTheTerminal(group, false));
    ASSERT_TRUE(run->ShellReading());
    // The shell reads a line now, in its own settings; the job's end in the
    // background must leave them and the cursor as they are.
    const termios shells = run->pane.Settings();
    EXPECT_EQ(run->Cursor(), "1");
    run->Go("go-end");
    ASSERT_TRUE(run->WaitFor("ended"));
    EXPECT_EQ(ReadBytes(run->File("status")), "0\n");
    EXPECT_TRUE(SameSettings(run->pane.Settings(), shells));
    EXPECT_EQ(run->Cursor(), "1");
}

TEST_F(JobControl, SigstopThenFgRepairsTheTerminalAndTheEndRestoresIt)
{
    run->Start("");
    ASSERT_TRUE(run->WaitFor("one"));
    const pid_t group = run->Group();
    ASSERT_GT(group, 0);

    // No handler sees SIGSTOP: the shell's prompt comes as the job left
    // the terminal, and SIGCONT must repair what the shell changed.
    ASSERT_EQ(kill(-group, SIGSTOP), 0);
    ASSERT_TRUE(run->ShellHasTheTerminal(group, true));
    run->ForegroundAgain();

    run->Go("go-end");
    ASSERT_TRUE(run->WaitFor("ended"));
    EXPECT_EQ(ReadBytes(run->File("status")), "0\n");
    EXPECT_EQ(ReadBytes(run->File("after")), ReadBytes(run->File("before")));
    EXPECT_EQ(run->Cursor(), "1");
}

TEST_F(JobControl, SigstopThenBgOnATallerPaneTheEndInTheBackgroundResetsTheScrollingRegion)
{
    // A pane taller than the grid can be (256 rows): the run sets the
    // scrolling region of the grid's rows. SIGSTOP reaches no handler, so
    // the shell takes the terminal with that region still set; the end in
    // the background must reset it, in place, and leave the rest alone.
    run = std::make_unique<JobRun>(300);
    ASSERT_TRUE(run->pane.ok) << "tmux did not come up";
    const auto regionBottom = [&] { return run->pane.Format("#{scroll_region_lower}"); };
    run->Start("");
    ASSERT_TRUE(run->WaitFor("one"));
    const pid_t group = run->Group();
    ASSERT_GT(group, 0);
    EXPECT_TRUE(WaitUntil([&] { return regionBottom() == "255"; })) << regionBottom();
    run->Go("go-two");
    ASSERT_TRUE(run->WaitFor("two"));

    ASSERT_EQ(kill(-group, SIGSTOP), 0);
    ASSERT_TRUE(run->ShellHasTheTerminal(group, true));
    run->pane.Command("bg");
    ASSERT_TRUE(run->ShellHasTheTerminal(group, false));
    ASSERT_TRUE(run->ShellReading());
    const termios shells = run->pane.Settings();
    run->Go("go-end");
    ASSERT_TRUE(run->WaitFor("ended"));
    EXPECT_EQ(ReadBytes(run->File("status")), "0\n");
    EXPECT_TRUE(WaitUntil([&] { return regionBottom() == "299"; })) << regionBottom();
    EXPECT_EQ(run->pane.Format("#{scroll_region_upper}"), "0");
    EXPECT_TRUE(SameSettings(run->pane.Settings(), shells));
}

TEST_F(JobControl, ResizedWhileStoppedTheGridIsDrawnAgainAfterFg)
{
    // A stopped job is not the terminal's foreground: the resize is told to
    // the shell, and the lines of the shell's stay on the screen; fg must
    // make the grid the whole screen again, at the new size.
    run->Start("");
    ASSERT_TRUE(run->WaitFor("one"));
    const pid_t group = run->Group();
    ASSERT_GT(group, 0);
    ASSERT_EQ(kill(-group, SIGTSTP), 0);
    ASSERT_TRUE(run->ShellHasTheTerminal(group, true));
    run->pane.Tmux({"resize-window", "-x", "80", "-y", "40"});
    ASSERT_TRUE(WaitUntil([&] { return run->pane.Format("#{pane_height}") == "40"; }));
    run->ForegroundAgain();
    std::vector<std::string> expected = {"one", "two"};
    expected.resize(40);
    EXPECT_TRUE(WaitUntil([&] { return run->pane.Screen() == expected; }, 2000))
        << run->pane.Tmux({"capture-pane", "-p"});
    run->Go("go-end");
    ASSERT_TRUE(run->WaitFor("ended"));
    EXPECT_EQ(ReadBytes(run->File("status")), "0\n");
}

TEST_F(JobControl, StartedInTheBackgroundItLeavesTheTerminalAlone)
{
    // bash reads the next line meanwhile, in its own settings.
    ASSERT_TRUE(run->ShellReading());
    const termios shells = run->pane.Settings();
    run->Start(" &");
    ASSERT_TRUE(run->WaitFor("one"));
    EXPECT_EQ(run->Cursor(), "1");
    ASSERT_TRUE(run->ShellReading());
    EXPECT_TRUE(SameSettings(run->pane.Settings(), shells));
    run->Go("go-two");
    run->Go("go-end");
    ASSERT_TRUE(run->WaitFor("ended"));
    EXPECT_EQ(ReadBytes(run->File("status")), "0\n");
    EXPECT_TRUE(SameSettings(run->pane.Settings(), shells));
    EXPECT_EQ(run->Cursor(), "1");
}

} // namespace
