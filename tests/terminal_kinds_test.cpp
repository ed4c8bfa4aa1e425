// romlist on terminals other than the usual: one that cannot take cursor
// addressing (TERM unset, empty or dumb), NO_COLOR, and terminals larger
// than the grid (one reporting 65535 by 65535). The pseudo-terminal runs
// see every byte the program sends; the tmux runs show the screen.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <sys/ioctl.h>

#include "emulation.h"
#include "faults.h"
#include "pty.h"
#include "tmux.h"

namespace {

const std::vector<int> areasOnCds = {2, 1, 3, 2};

// The grid's largest size, in rows and in columns.
constexpr int maxGrid = 256;

// The environment of a run: a path and, unless nullopt, TERM.
std::vector<std::string> Environment(const std::optional<std::string>& term)
{
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"};
    if (term)
        env.push_back("TERM=" + *term);
    return env;
}

// A pty run seen as a run without a terminal, for the common checks: its
// output with the terminal's CR LF line ends as the row log's line feeds.
RunResult AsRowLog(const PtyRun& run)
{
    RunResult result;
    result.status = run.status;
    result.signal = run.signal;
    for (std::size_t i = 0; i < run.output.size(); ++i) {
        if (run.output.compare(i, 2, "\r\n") == 0)
            continue;
        result.err += run.output[i];
    }
    return result;
}

TEST(DumbTerminal, TheTerminalGetsExactlyTheRowLogAndNoEscape)
{
    for (const std::optional<std::string>& term :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>("dumb")}) {
        SCOPED_TRACE(term ? "TERM=" + *term : "TERM unset");
        FaultLibrary library(areasOnCds, 3, {{4, "above the count\r\n"}});
        Pty pty;
        const termios before = pty.Settings();
        PtyRun run
            = RunOnPty(pty, Emulated({BuildPath("romlist")}), library.root, Environment(term));
        std::string expected;
        for (const std::string& row : FinishedRows(3))
            expected += row + "\r\n";
        EXPECT_EQ(run.output, expected);
        EXPECT_EQ(run.output.find('\x1b'), std::string::npos);
        ExpectFinished(library, AsRowLog(run), "the row log on the terminal");
        EXPECT_TRUE(SameSettings(pty.Settings(), before));
    }
}

TEST(DumbTerminal, TheKeyboardIsTakenAndCtrlCEndsTheRunAtTheNextRow)
{
    Pty pty;
    TempDir dir;
    const termios before = pty.Settings();
    bool taken = false;
    const std::vector<std::string> driver
        = Emulated({BuildPath("console_driver"), "clear", "text:one", "newline",
                    "dump:" + (dir / "held"), "wait:" + (dir / "never"), "text:two", "newline"});
    PtyRun run = RunOnPty(pty, driver, dir.path, Environment("dumb"), [&] {
        if (!WaitUntil([&] { return PathExists(dir / "held"); }))
            return;
        const termios during = pty.Settings();
        taken = (during.c_lflag & (ECHO | ICANON)) == 0 && during.c_cc[VSUSP] == _POSIX_VDISABLE;
        // Ctrl+C typed on the terminal: the wait ends at the break, and
        // the next text ends the run.
        ASSERT_EQ(write(pty.master, "\x03", 1), 1);
    });
    EXPECT_TRUE(taken);
    EXPECT_EQ(run.signal, SIGINT);
    EXPECT_EQ(run.output, "one\r\n");
    EXPECT_TRUE(SameSettings(pty.Settings(), before));
}

// Runs romlist in the library on the pane, the environment words before it,
// and waits for the shell to have recorded its status and the terminal's
// settings after it.
bool RunOnPane(const TmuxPane& pane, const FaultLibrary& library, const std::string& environment)
{
    pane.Command("cd " + ShellQuote(library.root) + " && stty -g > before && " + environment
                 + ShellProgram(BuildPath("romlist"))
                 + "; echo $? > status; stty -g > after; touch ended");
    return WaitUntil([&] { return PathExists(library.root + "/ended"); });
}

// A run that finished on the pane: the screen and the cursor (flag, x, y)
// as given, status 0, the terminal's settings as before the run.
void ExpectFinishedOnPane(const TmuxPane& pane, const FaultLibrary& library,
                          const std::vector<std::string>& screen, const std::string& cursor)
{
    EXPECT_TRUE(WaitUntil([&] { return pane.Screen() == screen; }))
        << pane.Tmux({"capture-pane", "-p"});
    EXPECT_EQ(pane.Format("#{cursor_flag} #{cursor_x} #{cursor_y}"), cursor);
    EXPECT_EQ(ReadBytes(library.root + "/status"), "0\n");
    EXPECT_EQ(ReadBytes(library.root + "/after"), ReadBytes(library.root + "/before"));
}

TEST(NoColor, OnlyTheColoursOfAttribute07Change)
{
    SKIP_WITHOUT_TMUX();
    // The grid when the run has ended, and the shell's prompt below it.
    std::vector<std::string> expected = FinishedRows(3);
    expected.push_back("$");
    expected.resize(25);
    for (const char* noColor : {"", "NO_COLOR= ", "NO_COLOR=1 "}) {
        SCOPED_TRACE(noColor);
        FaultLibrary library(areasOnCds, 3);
        TmuxPane pane(80, 25);
        ASSERT_TRUE(pane.ok) << "tmux did not come up";
        const std::string raw = pane.dir / "raw";
        pane.Tmux({"pipe-pane", "-O", "cat >> " + ShellQuote(raw)});
        ASSERT_TRUE(RunOnPane(pane, library, noColor));
        ExpectFinishedOnPane(pane, library, expected, "1 2 7");
        for (int cd = 1; cd <= 3; ++cd)
            EXPECT_EQ(EntryState(library.List(cd)), library.FinalList(cd));
        EXPECT_EQ(EntryState(library.areaFile), library.areaBefore);
        ASSERT_TRUE(WaitUntil([&] {
            return PathExists(raw) && ReadBytes(raw).find("Finished!") != std::string::npos;
        }));
        const bool coloured = std::string(noColor) != "NO_COLOR=1 ";
        EXPECT_EQ(ReadBytes(raw).find("37;40") != std::string::npos, coloured);
    }
}

// The last 256 rows that a run over cdCount CDs leaves on a grid of 256
// rows: the progress rows, three empty ones, "Finished!" and the empty row
// of the cursor.
std::vector<std::string> LastGridRows(int cdCount)
{
    std::vector<std::string> rows = FinishedRows(cdCount);
    rows.push_back("");
    return std::vector<std::string>(rows.end() - maxGrid, rows.end());
}

TEST(LargeTerminal, TheGridStandsInTheTopLeftCornerAndScrollsThere)
{
    SKIP_WITHOUT_TMUX();
    constexpr int cdCount = 300;
    FaultLibrary library({1, 2, 3}, cdCount);
    TmuxPane pane(300, 280);
    ASSERT_TRUE(pane.ok) << "tmux did not come up";
    ASSERT_TRUE(RunOnPane(pane, library, ""));
    // Grid rows 1 to 255 above the prompt, on the grid's bottom row; the
    // terminal's rows below the grid untouched.
    std::vector<std::string> expected = LastGridRows(cdCount);
    expected.back() = "$";
    expected.resize(280);
    ExpectFinishedOnPane(pane, library, expected, "1 2 255");
    for (int cd = 1; cd <= 4; ++cd)
        EXPECT_EQ(EntryState(library.List(cd)),
                  cd <= 3 ? std::optional(library.FinalList(cd)) : library.before.at(cd));
    EXPECT_EQ(EntryState(library.areaFile), library.areaBefore);
}

// Every absolute cursor move "ESC [ row ; column H" in the bytes stays
// within the grid.
bool MovesStayWithin(const std::string& bytes, int rows, int columns)
{
    for (std::size_t at = bytes.find("\x1b["); at != std::string::npos;
         at = bytes.find("\x1b[", at + 1)) {
        int row = 0, column = 0;
        char final = 0;
        if (std::sscanf(bytes.c_str() + at + 2, "%d;%d%c", &row, &column, &final) == 3
            && final == 'H' && (row > rows || column > columns))
            return false;
    }
    return true;
}

TEST(LargeTerminal, A65535By65535TerminalCostsNoMoreMemoryThanAUsualOne)
{
    constexpr int cdCount = 300;
    long usualKiB = 0;
    for (unsigned short size : {0, 65535}) {
        SCOPED_TRACE(size);
        FaultLibrary library({1, 2, 3}, cdCount);
        Pty pty;
        winsize window {size, size, 0, 0};
        if (size == 0)
            window = {25, 80, 0, 0};
        ASSERT_EQ(ioctl(pty.master, TIOCSWINSZ, &window), 0);
        PtyRun run = RunOnPty(pty, Emulated({BuildPath("romlist")}), library.root,
                              Environment("xterm-256color"));
        EXPECT_EQ(run.status, 0);
        for (int cd = 1; cd <= 3; ++cd)
            EXPECT_EQ(EntryState(library.List(cd)), library.FinalList(cd));
        EXPECT_EQ(EntryState(library.areaFile), library.areaBefore);
        EXPECT_NE(run.output.find("Finished!"), std::string::npos);
        if (size == 0) {
            usualKiB = run.maxRssKiB;
            continue;
        }
        std::printf("peak memory: %ld KiB on 80 by 25, %ld KiB on 65535 by 65535\n", usualKiB,
                    run.maxRssKiB);
        // The grid is 256 by 256 cells of 2 bytes, 128 KiB, which a
        // sanitizer build makes about a megabyte; one sized by the terminal
        // would be 8 GiB.
        EXPECT_LT(run.maxRssKiB, usualKiB + 2048);
        EXPECT_TRUE(MovesStayWithin(run.output, maxGrid, maxGrid));
        EXPECT_NE(run.output.find("\x1b[1;256r"), std::string::npos);
    }
}

} // namespace
