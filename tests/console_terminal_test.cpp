// The console end to end: tools/console_driver on a real terminal (a tmux
// pane) and with no terminal (the row log on standard error), and the exit
// status of each way its run ends.

#include <csignal>
#include <cstdio>
#include <string>
#include <termios.h>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "tmux.h"

namespace {

std::string Driver()
{
    return BuildPath("console_driver");
}

std::string Repeat(char c, int count)
{
    return std::string(static_cast<std::size_t>(count), c);
}

std::string TrimRight(const std::string& text)
{
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The grid as the driver's dump item wrote it.
struct Dump {
    int rows = 0;
    int columns = 0;
    int row = 0;
    int column = 0;
    int wrap = -1;
    std::vector<std::string> lines; // trailing blanks removed, as tmux shows them
};

Dump ReadDump(const std::string& path)
{
    Dump dump;
    std::vector<std::string> lines = LogRows(ReadBytes(path));
    if (lines.empty())
        return dump;
    std::sscanf(lines[0].c_str(), "rows %d columns %d cursor %d %d wrap %d", &dump.rows,
                &dump.columns, &dump.row, &dump.column, &dump.wrap);
    for (std::size_t i = 1; i < lines.size(); ++i)
        dump.lines.push_back(TrimRight(lines[i]));
    return dump;
}

void WriteScript(const std::string& path, const std::vector<std::string>& items)
{
    std::string text;
    for (const auto& item : items)
        text += item + "\n";
    WriteBytes(path, text);
}

// Starts the driver in the pane on the items, which dump the grid to
// "during" once it has the terminal; whether that came.
bool StartDriver(const TmuxPane& pane, const std::vector<std::string>& items)
{
    WriteScript(pane.dir / "script", items);
    pane.Command(ShellProgram(Driver()) + " < " + (pane.dir / "script"));
    return WaitUntil([&] { return PathExists(pane.dir / "during"); });
}

// The exit status of the pane's last command as the shell shows it, written
// under another name first: the file is never seen half written.
std::string LastStatus(const TmuxPane& pane)
{
    pane.Command("echo $? > " + (pane.dir / "status.tmp") + " && mv " + (pane.dir / "status.tmp")
                 + " " + (pane.dir / "status"));
    if (!WaitUntil([&] { return PathExists(pane.dir / "status"); }))
        return "(no status)";
    return ReadBytes(pane.dir / "status");
}

// A progress row as romlist writes it.
void AddProgressRow(std::vector<std::string>& items, int cd)
{
    items.push_back("text:Processing Offline CD #");
    items.push_back("number:" + std::to_string(cd));
    items.push_back("newline");
}

class TerminalWidth : public ::testing::TestWithParam<int> { };

TEST_P(TerminalWidth, ThePaneShowsTheGridAndIsHandedBack)
{
    SKIP_WITHOUT_TMUX();
    const int w = GetParam();
    TmuxPane pane(w, 25);
    ASSERT_TRUE(pane.ok) << "tmux did not come up";
    ASSERT_EQ(pane.Format("#{pane_width} #{pane_height}"), std::to_string(w) + " 25");

    std::vector<std::string> items = {"clear"};
    AddProgressRow(items, 1);
    // Every byte but 0xFF (a no-break space, which tmux may trim at a row's
    // end) shows as its glyph, none acts as a control.
    for (int b = 0; b < 255; b += 15) {
        std::string bytes;
        for (int k = b; k < b + 15 && k < 255; ++k) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", k);
            bytes += hex;
        }
        items.push_back("text:" + bytes + "|");
    }
    items.push_back("newline");
    items.push_back("text:" + Repeat('a', w - 5)); // to column W-4
    items.push_back("text:0123456789");            // does not fit: next row
    items.push_back("text:" + Repeat('L', w + 7)); // longer than a row: wraps
    items.push_back("newline");
    for (int cd = 2; cd <= 30; ++cd) // scrolls
        AddProgressRow(items, cd);
    items.push_back("text:Finished!");
    items.push_back("dump:" + (pane.dir / "during"));
    items.push_back("wait:" + (pane.dir / "go"));
    items.push_back("newline");
    items.push_back("text:after the wait");
    items.push_back("number:-32768");
    items.push_back("dump:" + (pane.dir / "after"));
    WriteScript(pane.dir / "script", items);

    pane.Command("stty -g > " + (pane.dir / "before.stty") + "; " + ShellProgram(Driver()) + " < "
                 + (pane.dir / "script") + " > " + (pane.dir / "out") + "; echo $? > "
                 + (pane.dir / "status") + "; stty -g > " + (pane.dir / "after.stty") + "; touch "
                 + (pane.dir / "ended") + "; read -r _");
    ASSERT_TRUE(WaitUntil([&] { return PathExists(pane.dir / "during"); }));

    // During the run: the grid on the screen, the cursor hidden, the keyboard
    // taken.
    Dump during = ReadDump(pane.dir / "during");
    EXPECT_EQ(during.rows, 25);
    EXPECT_EQ(during.columns, w);
    EXPECT_EQ(pane.Screen(), during.lines);
    EXPECT_EQ(during.lines[24], "Finished!");
    EXPECT_EQ(pane.Format("#{cursor_flag}"), "0");
    termios settings = pane.Settings();
    EXPECT_FALSE(settings.c_lflag & ECHO);
    EXPECT_FALSE(settings.c_lflag & ICANON);
    EXPECT_TRUE(settings.c_lflag & ISIG);
    EXPECT_EQ(settings.c_cc[VSUSP], _POSIX_VDISABLE);

    WriteBytes(pane.dir / "go", "");
    ASSERT_TRUE(WaitUntil([&] { return PathExists(pane.dir / "ended"); }));

    // After it: the same grid, and as the grid cursor is not in column 1
    // (on the bottom row), one line end that scrolls it up for the prompt;
    // the cursor visible, the settings restored, status 0, nothing on
    // standard output.
    Dump after = ReadDump(pane.dir / "after");
    ASSERT_EQ(after.wrap, 0);
    ASSERT_EQ(after.row, 25);
    ASSERT_NE(after.column, 1);
    std::vector<std::string> scrolled(after.lines.begin() + 1, after.lines.end());
    scrolled.push_back("");
    EXPECT_EQ(pane.Screen(), scrolled);
    EXPECT_EQ(pane.Format("#{cursor_flag} #{cursor_x} #{cursor_y}"), "1 0 24");
    EXPECT_EQ(ReadBytes(pane.dir / "status"), "0\n");
    EXPECT_EQ(ReadBytes(pane.dir / "after.stty"), ReadBytes(pane.dir / "before.stty"));
    EXPECT_EQ(ReadBytes(pane.dir / "out"), "");
}

TEST_P(TerminalWidth, AWrapPendingAtTheEndLeavesTheTerminalsWrapPending)
{
    SKIP_WITHOUT_TMUX();
    const int w = GetParam();
    TmuxPane pane(w, 25);
    ASSERT_TRUE(pane.ok) << "tmux did not come up";
    std::vector<std::string> items = {"clear"};
    for (int i = 1; i < 25; ++i)
        items.push_back("newline");
    items.push_back("text:" + Repeat('W', w));
    items.push_back("dump:" + (pane.dir / "grid"));
    WriteScript(pane.dir / "script", items);
    pane.Command(ShellProgram(Driver()) + " < " + (pane.dir / "script") + "; touch "
                 + (pane.dir / "ended") + "; read -r _");
    ASSERT_TRUE(WaitUntil([&] { return PathExists(pane.dir / "ended"); }));

    Dump grid = ReadDump(pane.dir / "grid");
    EXPECT_EQ(grid.wrap, 1);
    EXPECT_EQ(pane.Screen(), grid.lines);
    // The cursor stands past the last cell of the bottom row, so what the
    // shell writes next starts a row of its own.
    EXPECT_EQ(pane.Format("#{cursor_flag} #{cursor_x} #{cursor_y}"),
              "1 " + std::to_string(w) + " 24");
    pane.Key("Enter");
    EXPECT_TRUE(WaitUntil([&] {
        auto screen = pane.Screen();
        return screen.size() == 25 && screen[24] == "$" && screen[23] == Repeat('W', w);
    }));
}

INSTANTIATE_TEST_SUITE_P(Widths, TerminalWidth, ::testing::Values(80, 40),
                         [](const auto& param) { return "W" + std::to_string(param.param); });

TEST(TerminalBreak, CtrlCBetweenTwoItemsEndsTheRunBySigint)
{
    SKIP_WITHOUT_TMUX();
    TmuxPane pane(80, 25);
    ASSERT_TRUE(pane.ok) << "tmux did not come up";
    ASSERT_TRUE(
        StartDriver(pane,
                    {"clear", "text:first", "dump:" + (pane.dir / "during"),
                     "wait:" + (pane.dir / "go"), "text:second", "dump:" + (pane.dir / "never")}));
    pane.Key("C-c");
    ASSERT_TRUE(WaitUntil([&] { return pane.Format("#{pane_current_command}") == "bash"; }));
    EXPECT_EQ(LastStatus(pane), "130\n");
    EXPECT_FALSE(PathExists(pane.dir / "never"));
    auto screen = pane.Screen();
    ASSERT_FALSE(screen.empty());
    EXPECT_EQ(screen[0], "first");
    for (const auto& row : screen)
        EXPECT_EQ(row.find("second"), std::string::npos) << row;
    EXPECT_EQ(pane.Format("#{cursor_flag}"), "1");
}

TEST(TerminalBreak, TheBreakFlushesTheTypeAhead)
{
    SKIP_WITHOUT_TMUX();
    // The break is raised inside the driver (a Ctrl+C would have the
    // terminal flush the keys by itself), the keys are typed after it, and
    // the break acts at the next item.
    TmuxPane pane(80, 25);
    ASSERT_TRUE(pane.ok) << "tmux did not come up";
    ASSERT_TRUE(StartDriver(pane,
                            {"clear", "text:first", "raise:INT", "dump:" + (pane.dir / "during"),
                             "pause:" + (pane.dir / "go"), "text:second"}));
    const std::string typed = "echo typed > " + (pane.dir / "typed");
    pane.Command(typed);
    ASSERT_TRUE(WaitUntil([&] { return pane.Waiting() >= static_cast<int>(typed.size()) + 1; }));
    WriteBytes(pane.dir / "go", "");
    ASSERT_TRUE(WaitUntil([&] { return pane.Format("#{pane_current_command}") == "bash"; }));
    // Keys that had survived would have run before this command.
    EXPECT_EQ(LastStatus(pane), "130\n");
    EXPECT_FALSE(PathExists(pane.dir / "typed"));
    EXPECT_EQ(pane.Screen()[0], "first");
}

TEST(TerminalBreak, CtrlCRestoresTheTerminalSettingsItself)
{
    SKIP_WITHOUT_TMUX();
    // A plain sh that catches SIGINT stands between, so that no interactive
    // shell restores the settings after the driver's end.
    TmuxPane pane(80, 25);
    ASSERT_TRUE(pane.ok) << "tmux did not come up";
    WriteScript(pane.dir / "script",
                {"clear", "text:first", "dump:" + (pane.dir / "during"),
                 "wait:" + (pane.dir / "go"), "text:second"});
    WriteBytes(pane.dir / "run.sh",
               "trap : INT\nstty -g > " + (pane.dir / "before.stty") + "\n" + ShellProgram(Driver())
                   + " < " + (pane.dir / "script") + "\necho $? > " + (pane.dir / "status")
                   + "\nstty -g > " + (pane.dir / "after.stty") + "\ntouch " + (pane.dir / "ended")
                   + "\n");
    pane.Command("sh " + (pane.dir / "run.sh"));
    ASSERT_TRUE(WaitUntil([&] { return PathExists(pane.dir / "during"); }));
    pane.Key("C-c");
    ASSERT_TRUE(WaitUntil([&] { return PathExists(pane.dir / "ended"); }));
    EXPECT_EQ(ReadBytes(pane.dir / "status"), "130\n");
    EXPECT_EQ(ReadBytes(pane.dir / "after.stty"), ReadBytes(pane.dir / "before.stty"));
    EXPECT_EQ(pane.Screen()[0].substr(0, 5), "first");
}

TEST(TerminalKeyboard, KeysTypedDuringTheRunAreNeitherShownNorLost)
{
    SKIP_WITHOUT_TMUX();
    TmuxPane pane(80, 25);
    ASSERT_TRUE(pane.ok) << "tmux did not come up";
    ASSERT_TRUE(StartDriver(pane,
                            {"clear", "text:working", "dump:" + (pane.dir / "during"),
                             "wait:" + (pane.dir / "go"), "newline", "text:done", "newline"}));

    const std::string typed = "echo typed > " + (pane.dir / "typed");
    pane.Command(typed);
    ASSERT_TRUE(WaitUntil([&] { return pane.Waiting() >= static_cast<int>(typed.size()) + 1; }));
    EXPECT_EQ(pane.Screen(), ReadDump(pane.dir / "during").lines);

    WriteBytes(pane.dir / "go", "");
    ASSERT_TRUE(WaitUntil([&] { return PathExists(pane.dir / "typed"); }));
    EXPECT_TRUE(WaitUntil([&] { return ReadBytes(pane.dir / "typed") == "typed\n"; }));
    auto screen = pane.Screen();
    ASSERT_GE(screen.size(), 2u);
    EXPECT_EQ(screen[0], "working");
    EXPECT_EQ(screen[1], "done");
}

class TerminalEndingSignal : public ::testing::TestWithParam<const char*> { };

TEST_P(TerminalEndingSignal, RestoresTheTerminalAndEndsByTheSignal)
{
    SKIP_WITHOUT_TMUX();
    const std::string name = GetParam();
    const int signal = name == "TERM" ? SIGTERM : name == "HUP" ? SIGHUP : SIGQUIT;
    TmuxPane pane(80, 25);
    ASSERT_TRUE(pane.ok) << "tmux did not come up";
    WriteBytes(pane.dir / "run.sh",
               "ulimit -c 0\nstty -g > " + (pane.dir / "before.stty") + "\n"
                   + ShellProgram(Driver()) + " clear text:before raise:" + name
                   + " text:never\necho $? > " + (pane.dir / "status") + "\nstty -g > "
                   + (pane.dir / "after.stty") + "\ntouch " + (pane.dir / "ended") + "\n");
    pane.Command("sh " + (pane.dir / "run.sh") + "; read -r _");
    ASSERT_TRUE(WaitUntil([&] { return PathExists(pane.dir / "ended"); }));
    EXPECT_EQ(ReadBytes(pane.dir / "status"), std::to_string(128 + signal) + "\n");
    EXPECT_EQ(ReadBytes(pane.dir / "after.stty"), ReadBytes(pane.dir / "before.stty"));
    EXPECT_EQ(pane.Format("#{cursor_flag}"), "1");
    auto screen = pane.Screen();
    ASSERT_FALSE(screen.empty());
    // sh reports the signal behind it ("Terminated").
    EXPECT_EQ(screen[0].substr(0, 6), "before");
    for (const auto& row : screen)
        EXPECT_EQ(row.find("never"), std::string::npos) << row;
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalEndingSignal, ::testing::Values("TERM", "HUP", "QUIT"));

TEST(TerminalPrompt, AfterAReportThePromptStartsARowOfItsOwn)
{
    SKIP_WITHOUT_TMUX();
    TmuxPane pane(80, 25);
    ASSERT_TRUE(pane.ok) << "tmux did not come up";
    // No romlist.cfg: the report of error 53 on row 2, below the empty row 1,
    // and its detail on standard error, the pane, on the row where the
    // prompt would have come.
    pane.Command("cd " + ShellQuote(pane.dir.path) + " && stty -g > before && "
                 + ShellProgram(BuildPath("romlist"))
                 + "; echo $? > status; stty -g > after; touch ended");
    ASSERT_TRUE(WaitUntil([&] { return PathExists(pane.dir / "ended"); }));
    ASSERT_TRUE(WaitUntil([&] {
        auto screen = pane.Screen();
        return screen.size() == 25 && screen[3] == "$";
    })) << pane.Tmux({"capture-pane", "-p"});
    auto screen = pane.Screen();
    EXPECT_EQ(screen[0], "");
    EXPECT_TRUE(screen[1].starts_with("Error 53 at pgm-ctr: ")) << screen[1];
    EXPECT_EQ(screen[2], "romlist: opening romlist.cfg: romlist.cfg: No such file or directory");
    EXPECT_EQ(pane.Format("#{cursor_flag} #{cursor_x} #{cursor_y}"), "1 2 3");
    EXPECT_EQ(ReadBytes(pane.dir / "status"), "53\n");
    EXPECT_EQ(ReadBytes(pane.dir / "after"), ReadBytes(pane.dir / "before"));
    // The row log is not changed by the line end.
    RunResult log = RunRomlist(pane.dir.path);
    EXPECT_EQ(LogRows(log.err), std::vector<std::string>({"", screen[1]}));
    EXPECT_EQ(log.err.back(), '\n');
    EXPECT_EQ(log.err.find("\n\n", 1), std::string::npos);
}

// With no terminal: the row log.

TEST(NoTerminal, RowsGoToStandardErrorAndNothingToStandardOutput)
{
    std::vector<std::string> items = {"clear"};
    std::vector<std::string> expected;
    AddProgressRow(items, 1);
    expected.push_back("Processing Offline CD # 1");
    items.push_back("text:trailing blanks   ");
    items.push_back("newline");
    expected.push_back("trailing blanks");
    items.push_back("newline");
    expected.push_back("");
    items.push_back("text:" + Repeat('A', 80)); // a full row, then one empty row
    items.push_back("newline");
    expected.push_back(Repeat('A', 80));
    expected.push_back("");
    items.push_back("text:" + Repeat('b', 75));
    items.push_back("text:0123456789"); // does not fit
    items.push_back("text:" + Repeat('L', 100));
    expected.push_back(Repeat('b', 75));
    expected.push_back("0123456789" + Repeat('L', 70));
    items.push_back("clear"); // the row in progress is not lost
    expected.push_back(Repeat('L', 30));
    items.push_back("clear"); // an empty one gives nothing
    items.push_back("text:\\x01\\x0d\\x0a\\x1b\\x7f\\x80\\xe1\\xff\\x00\\x00");
    items.push_back("newline");
    expected.push_back("☺♪◙←⌂Çß\xC2\xA0");
    for (int cd = 2; cd <= 40; ++cd) { // beyond 25 rows: scrolls lose nothing
        AddProgressRow(items, cd);
        expected.push_back("Processing Offline CD # " + std::to_string(cd));
    }
    items.push_back("text:Finished!"); // the row in progress at the end
    expected.push_back("Finished!");

    std::vector<std::string> argv = {Driver()};
    argv.insert(argv.end(), items.begin(), items.end());
    RunResult result = RunProgram(argv, {});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(LogRows(result.err), expected);
    EXPECT_EQ(result.err.back(), '\n');
}

TEST(NoTerminal, ItemsFromStandardInputWhenThereIsNoArgument)
{
    TempDir dir;
    WriteScript(dir / "script", {"clear", "text:from a script", "newline"});
    // A shell starts the driver: on a cross build, through the emulator.
    std::string command = ShellProgram(Driver()) + " < " + (dir / "script");
    RunResult result = RunProgram({"/bin/sh", "-c", command}, {});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "from a script\n");
}

TEST(NoTerminal, ABadItemIsRefusedBeforeTheConsoleOpens)
{
    RunResult result = RunProgram({Driver(), "clear", "bogus"}, {});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
}

struct EndCase {
    const char* name;
    std::vector<std::string> items;
    int status; // -1: ends by a signal
    int signal;
    std::vector<std::string> rows; // the whole row log
};

TEST(NoTerminal, ExitStatusOfEachWayTheRunEnds)
{
    const std::vector<EndCase> cases = {
        {"normal end", {"clear", "text:done"}, 0, 0, {"done"}},
        {"end item", {"clear", "text:a", "end", "text:never"}, 0, 0, {"a"}},
        {"fatal error at location 0", {"clear", "text:x", "fatal:53:0"}, 53, 0, {"x", "Error 53"}},
        {"fatal error in module 1",
         {"clear", "fatal:76:65636"},
         76,
         0,
         {"", "Error 76 at pgm-ctr: 65636"}},
        {"a pending 6 replaces the number",
         {"clear", "text:x", "pending:6", "fatal:53:16"},
         6,
         0,
         {"x", "Error 6 at pgm-ctr: 16"}},
        {"PrintNumber with a pending 6",
         {"clear", "step:256", "text:Processing Offline CD #", "pending:6", "number:1"},
         6,
         0,
         {"Processing Offline CD #", "Error 6 at pgm-ctr: 256"}},
        {"the break key (SIGINT) between two items",
         {"clear", "text:before", "raise:INT", "text:never"},
         -1,
         SIGINT,
         {"before"}},
        {"the break key before a number",
         {"clear", "text:before", "pending:6", "raise:INT", "number:1"},
         -1,
         SIGINT,
         {"before"}},
        {"SIGTERM", {"clear", "newline", "raise:TERM", "text:never"}, -1, SIGTERM, {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {Driver()};
        argv.insert(argv.end(), c.items.begin(), c.items.end());
        RunResult result = RunProgram(argv, {});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.signal, c.signal);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(LogRows(result.err), c.rows);
    }
}

} // namespace
