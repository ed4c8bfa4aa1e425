// romlist.exe on a console, under Wine: started by wine in a tmux pane it
// has one (Wine's console host draws it on the pane). console_probe.exe,
// started in the same pane, starts romlist.exe on that console, sends it
// the break key where a case asks, and reads back what the run left there
// through the console's own calls: the cells (glyphs and attribute bytes),
// the cursor, the modes and colours. The rows must be the row log's, and
// the pane must show them; the console must be handed back as it was.
// Skips, with the reason, where Wine, tmux or the Windows build is missing,
// and where Wine cannot send what a real Windows would (doc/platforms.md).

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "faults.h"
#include "library.h"
#include "programs.h"
#include "tmux.h"
#include "wine.h"

namespace {

bool ConsoleUsable(std::string& why)
{
    if (!WineUsable(why))
        return false;
    if (TmuxPath().empty()) {
        why = "tmux is not installed: a Wine console needs a terminal to draw on";
        return false;
    }
    return true;
}

// What console_probe.exe wrote down (tests/windows_drivers/console_probe.cpp).
struct ConsoleReport {
    std::string before; // "IN-MODE OUT-MODE CURSOR-SIZE CURSOR-SHOWN ATTRIBUTE"
    std::string event;  // "sent", "none", "refused ERROR"
    std::string status; // the exit code, in hexadecimal
    std::string after;  // as before
    int column = -1;    // the cursor after the run, in the window
    int row = -1;
    std::vector<std::string> rows;  // the window's rows, trailing blanks removed
    std::vector<std::string> cells; // each row's attribute bytes, in hex
};

ConsoleReport ReadReport(const std::string& path)
{
    ConsoleReport report;
    for (const std::string& line : LogRows(ReadBytes(path))) {
        const std::size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "before") {
            report.before = value;
        } else if (key == "event") {
            report.event = value;
        } else if (key == "status") {
            report.status = value;
        } else if (key == "after") {
            // The cursor's column and row follow the five fields of before.
            const std::size_t row = value.rfind(' ');
            const std::size_t column = value.rfind(' ', row - 1);
            report.after = value.substr(0, column);
            report.column = std::stoi(value.substr(column + 1, row - column - 1));
            report.row = std::stoi(value.substr(row + 1));
        } else if (key == "row") {
            report.rows.push_back(value);
        } else if (key == "cells") {
            report.cells.push_back(value);
        }
    }
    return report;
}

std::string Hex(int value, int width)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", width, static_cast<unsigned>(value));
    return text;
}

// A shell command line of words, each quoted, run under wine with the
// Windows build's settings and the variables given.
std::string WineLine(const std::vector<std::string>& words,
                     const std::vector<std::pair<std::string, std::string>>& env = {})
{
    std::string line;
    std::vector<std::pair<std::string, std::string>> all = WineEnvironment();
    all.insert(all.end(), env.begin(), env.end());
    for (const auto& [name, value] : all)
        line += name + "=" + ShellQuote(value) + " ";
    line += ShellQuote(FindProgram("wine"));
    // The blank and the word appended in turn: " " + word would be an
    // insert at the front, which GCC 12 at -O3 takes for an overlapping
    // copy (-Wrestrict).
    for (const std::string& word : words) {
        line += ' ';
        line += ShellQuote(word);
    }
    return line;
}

std::string RomlistExe()
{
    return WindowsPath(WindowsBuildDir() + "/romlist.exe");
}

// Runs romlist.exe in the library under console_probe.exe in the pane; the
// probe's own exit status is written to probe.status once the report is
// whole. Whether it came.
bool RunProbed(const TmuxPane& pane, const Library& library, const std::string& event,
               const std::string& row,
               const std::vector<std::pair<std::string, std::string>>& env = {},
               const std::vector<std::string>& command = {RomlistExe()})
{
    const std::string status = library.root + "/probe.status";
    std::vector<std::string> words = {WindowsBuildDir() + "/console_probe.exe",
                                      WindowsPath(library.root + "/report"), event, row};
    words.insert(words.end(), command.begin(), command.end());
    pane.Command("cd " + ShellQuote(library.root) + " && " + WineLine(words, env) + "; echo $? > "
                 + ShellQuote(status + ".tmp") + " && mv " + ShellQuote(status + ".tmp") + " "
                 + ShellQuote(status));
    return WaitUntil([&] { return PathExists(status); }, runDeadlineMs)
        && ReadBytes(status) == "0\n";
}

// Whether the pane shows the shell's prompt on the row, once the shell has
// come back.
bool PromptOnRow(const TmuxPane& pane, int row)
{
    return WaitUntil([&] {
        const std::vector<std::string> screen = pane.Screen();
        return static_cast<int>(screen.size()) > row
            && screen[static_cast<std::size_t>(row)] == "$";
    });
}

struct ShownCase {
    const char* name;
    void (*change)(Library&);
    std::vector<std::pair<std::string, std::string>> env;
    int attribute; // of every cell of the grid
};

void NoChange(Library&) { }

TEST(WindowsConsole, TheConsoleShowsTheRowLogsRowsAndIsHandedBack)
{
    SKIP_UNLESS(ConsoleUsable);
    const ShownCase cases[] = {
        {"a whole run", NoChange, {}, 0x07},
        // The report ends without a line end: the detail line, written
        // after the console is handed back, and then the prompt each start
        // a row of their own.
        {"a report",
         [](Library& l) { std::filesystem::remove(l.root + "/romlist.cfg"); },
         {},
         0x07},
        // Attribute 0x07 in the console's own colours, the probe's.
        {"NO_COLOR", NoChange, {{"NO_COLOR", "1"}}, 0x1e},
    };
    for (const ShownCase& c : cases) {
        SCOPED_TRACE(c.name);
        Library library({1, 2, 0, 1, 3, 2}, 4);
        c.change(library);
        TmuxPane pane(80, 25);
        ASSERT_TRUE(pane.ok) << "tmux did not come up";
        ASSERT_TRUE(RunProbed(pane, library, "none", "", c.env))
            << pane.Tmux({"capture-pane", "-p"});
        const ConsoleReport report = ReadReport(library.root + "/report");
        // The same library again without a console: the row log. (The
        // lists of the first run are written anew, the rows as before.)
        const RunResult log = RunWindows(library.root);
        const std::vector<std::string> rows = LogRows(log.err);
        const std::string detail = DetailLine(log.err);
        ASSERT_FALSE(rows.empty()) << log.err;
        EXPECT_EQ(report.status, Hex(log.status, 1));

        // The grid's rows are the row log's, every cell of them in the
        // grid's attribute; after them the detail line, in rows of 80
        // columns, then nothing.
        ASSERT_EQ(report.rows.size(), 25U);
        ASSERT_EQ(report.cells.size(), 25U);
        std::vector<std::string> expected = rows;
        for (std::size_t at = 0; at < detail.size(); at += 80)
            expected.push_back(detail.substr(at, 80));
        const int next = static_cast<int>(expected.size());
        expected.resize(25);
        EXPECT_EQ(report.rows, expected);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            std::string attributes;
            for (int column = 0; column < 80; ++column)
                attributes += Hex(c.attribute, 2);
            EXPECT_EQ(report.cells[r], attributes) << "row " << r + 1;
        }

        // Handed back: the modes, the cursor and the colours as the run
        // found them, the cursor at the start of the row after the last.
        EXPECT_EQ(report.after, report.before);
        EXPECT_EQ(report.column, 0);
        EXPECT_EQ(report.row, next);

        // What the pane shows: the same rows, and the prompt on that row.
        ASSERT_TRUE(PromptOnRow(pane, next)) << pane.Tmux({"capture-pane", "-p"});
        const std::vector<std::string> screen = pane.Screen();
        EXPECT_EQ(std::vector<std::string>(screen.begin(),
                                           screen.begin() + static_cast<std::ptrdiff_t>(next)),
                  std::vector<std::string>(expected.begin(),
                                           expected.begin() + static_cast<std::ptrdiff_t>(next)));
    }
}

// A run whose standard error is redirected (as the Task Scheduler's action
// redirects it to romlist.log) writes the row log there and leaves the
// console it has alone: the rows belong where the caller sent them.
TEST(WindowsConsole, AStandardErrorRedirectedGetsTheRowLogAndTheConsoleIsLeftAlone)
{
    SKIP_UNLESS(ConsoleUsable);
    Library library({1, 2, 0, 1, 3, 2}, 4);
    const RunResult log = RunWindows(library.root);
    ASSERT_EQ(log.status, 0) << log.err;
    TmuxPane pane(80, 25);
    ASSERT_TRUE(pane.ok) << "tmux did not come up";
    // cmd.exe does the redirection, as in the task's action (from a batch
    // file: the probe quotes every word it is given).
    WriteBytes(library.root + "/run.bat", "@echo off\r\n" + RomlistExe() + " 2>romlist.log\r\n");
    ASSERT_TRUE(RunProbed(pane, library, "none", "", {},
                          {"cmd.exe", "/c", WindowsPath(library.root + "/run.bat")}))
        << pane.Tmux({"capture-pane", "-p"});
    const ConsoleReport report = ReadReport(library.root + "/report");
    EXPECT_EQ(report.status, "0");
    EXPECT_EQ(ReadBytes(library.root + "/romlist.log"), log.err);
    EXPECT_EQ(report.rows, std::vector<std::string>(25));
    EXPECT_EQ(report.after, report.before);
}

// A library whose run takes long enough for the break to come in the
// middle: each of 400 CDs has one area, and an old list that the run
// replaces (or leaves, past the CD it ended at).
struct LongLibrary : Library {
    LongLibrary()
        : Library(Cds(), 400, OldLists())
    {
    }
    static std::vector<int> Cds()
    {
        std::vector<int> cds;
        for (int cd = 1; cd <= 400; ++cd)
            cds.push_back(cd);
        return cds;
    }
    static std::map<int, std::string> OldLists()
    {
        std::map<int, std::string> lists;
        for (int cd = 1; cd <= 401; ++cd)
            lists[cd] = "old " + std::to_string(cd) + "\r\n";
        return lists;
    }
};

// The break is sent once this row stands.
constexpr int breakAfterCd = 3;
const std::string breakRow = "Processing Offline CD # 3";

// The CD whose row is the last of rows: the run's last.
int LastCd(const std::vector<std::string>& rows)
{
    int last = 0;
    for (int cd = 1; cd <= static_cast<int>(rows.size()); ++cd) {
        if (rows[static_cast<std::size_t>(cd - 1)] == ProgressRowRange(cd, cd)[0])
            last = cd;
    }
    return last;
}

// Ended at the row after the break: the progress rows up to the CD in
// progress then, nothing after them; that CD's list and those before it
// whole, the others as before the run.
void ExpectEndedAtTheNextRow(const Library& library, const std::vector<std::string>& rows,
                             int lastCd)
{
    ASSERT_GE(lastCd, breakAfterCd);
    ASSERT_LT(lastCd, 25) << "the break came too late to read the rows on one screen";
    std::vector<std::string> expected = ProgressRowRange(1, lastCd);
    expected.resize(rows.size());
    EXPECT_EQ(rows, expected);
    for (int cd = 1; cd <= library.cdCount + 1; ++cd) {
        const std::optional<std::string> want
            = cd <= lastCd ? library.FinalList(cd) : library.before.at(cd);
        EXPECT_EQ(EntryState(library.List(cd)), want) << "cd " << cd;
    }
}

TEST(WindowsConsole, CtrlCSentToTheConsoleEndsTheRunAtTheNextRowWithWindowsOwnStatus)
{
    SKIP_UNLESS(ConsoleUsable);
    LongLibrary library;
    TmuxPane pane(80, 25);
    ASSERT_TRUE(pane.ok) << "tmux did not come up";
    ASSERT_TRUE(RunProbed(pane, library, "ctrl-c", breakRow)) << pane.Tmux({"capture-pane", "-p"});
    const ConsoleReport report = ReadReport(library.root + "/report");
    EXPECT_EQ(report.event, "sent");
    // STATUS_CONTROL_C_EXIT, as GetExitCodeProcess sees it.
    EXPECT_EQ(report.status, "c000013a");
    const int lastCd = LastCd(report.rows);
    ExpectEndedAtTheNextRow(library, report.rows, lastCd);
    EXPECT_EQ(report.after, report.before);
    EXPECT_EQ(report.column, 0);
    EXPECT_EQ(report.row, lastCd);
    EXPECT_TRUE(PromptOnRow(pane, lastCd)) << pane.Tmux({"capture-pane", "-p"});
}

TEST(WindowsConsole, CtrlBreakEndsTheRunAtTheNextRowWithWindowsOwnStatus)
{
    SKIP_UNLESS(ConsoleUsable);
    LongLibrary library;
    TmuxPane pane(80, 25);
    ASSERT_TRUE(pane.ok) << "tmux did not come up";
    ASSERT_TRUE(RunProbed(pane, library, "ctrl-break", breakRow))
        << pane.Tmux({"capture-pane", "-p"});
    const ConsoleReport report = ReadReport(library.root + "/report");
    if (report.event.starts_with("refused"))
        GTEST_SKIP() << "Wine sends no CTRL_BREAK_EVENT (GenerateConsoleCtrlEvent: " << report.event
                     << "; Wine 8 sends Ctrl+C only): doc/platforms.md";
    EXPECT_EQ(report.event, "sent");
    EXPECT_EQ(report.status, "c000013a");
    const int lastCd = LastCd(report.rows);
    ExpectEndedAtTheNextRow(library, report.rows, lastCd);
    EXPECT_EQ(report.after, report.before);
}

TEST(WindowsConsole, CtrlCTypedInThePaneEndsTheRunAtTheNextRow)
{
    SKIP_UNLESS(ConsoleUsable);
    LongLibrary library;
    TmuxPane pane(80, 25);
    ASSERT_TRUE(pane.ok) << "tmux did not come up";
    const std::string status = library.root + "/status";
    pane.Command("cd " + ShellQuote(library.root) + " && stty -g > before.stty && "
                 + WineLine({RomlistExe()}) + "; echo $? > status.tmp; stty -g > after.stty; mv "
                 + "status.tmp status");
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const std::string& line : pane.Screen()) {
                if (line == breakRow)
                    return true;
            }
            return false;
        },
        runDeadlineMs))
        << pane.Tmux({"capture-pane", "-p"});
    pane.Key("C-c");
    ASSERT_TRUE(WaitUntil([&] { return PathExists(status); }, runDeadlineMs))
        << pane.Tmux({"capture-pane", "-p"});
    // Wine hands the shell the low byte of STATUS_CONTROL_C_EXIT
    // (0xC000013A): 58.
    EXPECT_EQ(ReadBytes(status), "58\n");
    EXPECT_EQ(ReadBytes(library.root + "/after.stty"), ReadBytes(library.root + "/before.stty"));
    // The lists tell where the run ended: those up to a CD whole, the
    // others as before. The pane shows the rows up to that CD's at most:
    // the key reaches Wine's console host too, which may stop drawing
    // before the run has ended.
    int listsEnd = 0;
    while (listsEnd < library.cdCount
           && EntryState(library.List(listsEnd + 1)) == library.FinalList(listsEnd + 1))
        ++listsEnd;
    ASSERT_GE(listsEnd, breakAfterCd);
    ASSERT_LT(listsEnd, 25) << "the break came too late";
    for (int cd = listsEnd + 1; cd <= library.cdCount + 1; ++cd)
        EXPECT_EQ(EntryState(library.List(cd)), library.before.at(cd)) << "cd " << cd;
    // The terminal itself echoes the key where its cursor stands, after the
    // row of the CD in progress: no text of the run's.
    std::vector<std::string> rows = pane.Screen();
    for (std::string& row : rows) {
        if (row.ends_with("^C"))
            row.resize(row.size() - 2);
    }
    const int lastCd = LastCd(rows);
    EXPECT_GE(lastCd, breakAfterCd);
    EXPECT_LE(lastCd, listsEnd);
    rows.resize(static_cast<std::size_t>(std::max(lastCd, 0)));
    EXPECT_EQ(rows, ProgressRowRange(1, lastCd));
}

} // namespace

// Ends by the host in the middle of a line (host_end_run.exe: the run's own
// code, ended right after the digits of the second line of CD 1's list).
struct HostEndCase {
    const char* how;
    const char* status;
};

TEST(WindowsConsole, ACrashOrTheConsolesCloseLeavesWholeLinesAndTheConsoleHandedBack)
{
    SKIP_UNLESS(ConsoleUsable);
    // Wine sends no CTRL_CLOSE_EVENT and starts its debugger on any crash:
    // the driver brings both about as Windows would (doc/platforms.md).
    const HostEndCase cases[] = {
        {"crash", "c0000005"}, // EXCEPTION_ACCESS_VIOLATION, the crash's own code
        {"close", "c000013a"}, // Windows' default end of a close
    };
    for (const HostEndCase& c : cases) {
        SCOPED_TRACE(c.how);
        Library library({1, 1, 2}, 2, {{2, "old two\r\n"}});
        TmuxPane pane(80, 25);
        ASSERT_TRUE(pane.ok) << "tmux did not come up";
        ASSERT_TRUE(RunProbed(pane, library, "none", "", {},
                              {WindowsPath(WindowsBuildDir() + "/host_end_run.exe"), c.how, "3"}))
            << pane.Tmux({"capture-pane", "-p"});
        const ConsoleReport report = ReadReport(library.root + "/report");
        EXPECT_EQ(report.status, c.status);
        // CD 1's list cut back to its first line, CD 2's as before.
        EXPECT_EQ(EntryState(library.List(1)), "1\r\n");
        EXPECT_EQ(EntryState(library.List(2)), library.before.at(2));
        ASSERT_FALSE(report.rows.empty());
        EXPECT_EQ(report.rows[0], "Processing Offline CD # 1");
        EXPECT_EQ(report.after, report.before);
    }
}
