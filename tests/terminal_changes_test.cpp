// A terminal changed under the run (tmux): a scrolling region that an
// earlier program left set, and the window resized while the run is held.
// Whatever the terminal did, its last screen is the grid: the rows of the
// row log for the same run, in its top-left corner on a taller window and
// brought up to the cursor's row on a shorter one, the report and the
// prompt on rows of their own.
//
// The console driver holds at a pause item without stopping, so only
// SIGWINCH tells it of the resize; romlist is held by strace's SIGSTOP at
// the opening of a list, so SIGCONT comes with it as well.

#include <gtest/gtest.h>

#include <csignal>

#include "emulation.h"
#include "faults.h"
#include "tmux.h"

namespace {

constexpr int gridRows = 25;

struct ChangeCase {
    const char* name;
    bool regionLeftSet; // printf '\033[1;10r' in the pane before the run
    int rows;           // the window's height after the resize (80 columns)
};

void PrintTo(const ChangeCase& c, std::ostream* out)
{
    *out << c.name;
}

const std::vector<ChangeCase> changeCases = {
    {"RegionLeftSet", true, gridRows},     {"Taller", false, 40},
    {"RegionLeftSetAndTaller", true, 40},  {"Shorter", false, 20},
    {"RegionLeftSetAndShorter", true, 20},
};

// The command line that leaves the scrolling region of rows 1 to 10 set, as
// an earlier program may have, or nothing.
std::string RegionPrefix(const ChangeCase& c)
{
    return c.regionLeftSet ? "printf '\\033[1;10r'; " : "";
}

bool Resize(const TmuxPane& pane, int rows)
{
    pane.Tmux({"resize-window", "-x", "80", "-y", std::to_string(rows)});
    return WaitUntil([&] { return pane.Format("#{pane_height}") == std::to_string(rows); });
}

// What the window shows at the end: the last 25 rows shown (the grid), and
// below them what followed the run (the detail line, the prompt); on a
// window shorter than that, its bottom part.
std::vector<std::string> LastScreen(const std::vector<std::string>& shown,
                                    const std::vector<std::string>& after, int rows)
{
    std::vector<std::string> screen(shown.end() - gridRows, shown.end());
    screen.insert(screen.end(), after.begin(), after.end());
    if (static_cast<int>(screen.size()) > rows)
        screen.erase(screen.begin(), screen.end() - rows);
    screen.resize(static_cast<std::size_t>(rows));
    return screen;
}

class DriverOnAChangedTerminal : public ::testing::TestWithParam<ChangeCase> { };

TEST_P(DriverOnAChangedTerminal, TheLastScreenIsTheGrid)
{
    SKIP_WITHOUT_TMUX();
    const ChangeCase c = GetParam();
    TmuxPane pane(80, gridRows);
    ASSERT_TRUE(pane.ok) << "tmux did not come up";
    std::vector<std::string> items = {"clear"};
    std::vector<std::string> rows;
    auto progress = [&](int cd) {
        items.push_back("text:Processing Offline CD #");
        items.push_back("number:" + std::to_string(cd));
        items.push_back("newline");
        rows.push_back("Processing Offline CD # " + std::to_string(cd));
    };
    for (int cd = 1; cd <= 30; ++cd)
        progress(cd);
    items.push_back("dump:" + (pane.dir / "during"));
    items.push_back("pause:" + (pane.dir / "go"));
    for (int cd = 31; cd <= 40; ++cd)
        progress(cd);
    items.push_back("text:Finished!");
    rows.push_back("Finished!");
    items.push_back("dump:" + (pane.dir / "after"));
    items.push_back("pause:" + (pane.dir / "end"));
    std::string script;
    for (const std::string& item : items)
        script += item + "\n";
    WriteBytes(pane.dir / "script", script);
    pane.Command(RegionPrefix(c) + ShellProgram(BuildPath("console_driver")) + " < "
                 + (pane.dir / "script") + "; touch " + (pane.dir / "ended") + "; read -r _");
    ASSERT_TRUE(WaitUntil([&] { return PathExists(pane.dir / "during"); }));
    ASSERT_TRUE(Resize(pane, c.rows));
    WriteBytes(pane.dir / "go", "");
    ASSERT_TRUE(WaitUntil([&] { return PathExists(pane.dir / "after"); }));

    // The grid as the driver saw it is the last 25 rows it wrote; during the
    // run the window shows it in its top-left corner.
    std::vector<std::string> grid(rows.end() - gridRows, rows.end());
    std::vector<std::string> dumped;
    for (const std::string& line : LogRows(ReadBytes(pane.dir / "after")))
        dumped.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
    ASSERT_FALSE(dumped.empty());
    EXPECT_EQ(std::vector<std::string>(dumped.begin() + 1, dumped.end()), grid);
    std::vector<std::string> corner = grid;
    corner.resize(static_cast<std::size_t>(c.rows));
    EXPECT_TRUE(WaitUntil([&] { return pane.Screen() == corner; }, 2000))
        << pane.Tmux({"capture-pane", "-p"});
    WriteBytes(pane.dir / "end", "");
    ASSERT_TRUE(WaitUntil([&] { return PathExists(pane.dir / "ended"); }));
    // "Finished!" has no line end: the prompt's row (here the read's, which
    // shows nothing) comes below it.
    const std::vector<std::string> expected = LastScreen(rows, {""}, c.rows);
    EXPECT_TRUE(WaitUntil([&] { return pane.Screen() == expected; }, 2000))
        << pane.Tmux({"capture-pane", "-p"});
    const int cursorY = std::min(gridRows, c.rows - 1);
    EXPECT_EQ(pane.Format("#{cursor_flag} #{cursor_x} #{cursor_y}"),
              "1 0 " + std::to_string(cursorY));
}

INSTANTIATE_TEST_SUITE_P(Changes, DriverOnAChangedTerminal, ::testing::ValuesIn(changeCases),
                         [](const auto& param) { return std::string(param.param.name); });

// 40 CDs, the list of CD 30 a directory, which no list may be: the run ends
// with a report after scrolling on and on.
constexpr int cdCount = 40;
constexpr int badCd = 30;
constexpr int heldCd = 3;

void MakeBadLibrary(FaultLibrary& library)
{
    unlink(library.List(badCd).c_str());
    MakeDirectory(library.List(badCd));
    library.Snapshot();
}

class RomlistOnAChangedTerminal : public ::testing::TestWithParam<ChangeCase> { };

TEST_P(RomlistOnAChangedTerminal, TheReportAndThePromptComeOnRowsOfTheirOwn)
{
    SKIP_WITHOUT_TMUX();
    SKIP_UNLESS(HoldUsable);
    const ChangeCase c = GetParam();
    // The same run without a terminal gives the rows.
    FaultLibrary plain({1, 2, 3}, cdCount);
    MakeBadLibrary(plain);
    const RunResult log = RunRomlist(plain.root);
    ASSERT_EQ(log.status, 75) << log.err;
    const std::vector<std::string> rows = LogRows(log.err);
    ASSERT_GT(rows.size(), static_cast<std::size_t>(gridRows));

    FaultLibrary library({1, 2, 3}, cdCount);
    MakeBadLibrary(library);
    TmuxPane pane(80, gridRows);
    ASSERT_TRUE(pane.ok) << "tmux did not come up";
    const std::string trace = library.root + "/trace";
    // Under a shell of its own that does no job control, so that the stop of
    // the hold is no stop of the pane's job.
    std::string command;
    for (const std::string& word : HoldPrefix(library.List(heldCd), trace))
        command += ShellQuote(word) + " ";
    command += ShellProgram(BuildPath("romlist"));
    WriteBytes(library.root + "/run.sh",
               command
                   + " & echo $! > pid.tmp && mv pid.tmp pid\n"
                     "wait $!; echo $? > status\ntouch ended\n");
    pane.Command("cd " + ShellQuote(library.root) + " && " + RegionPrefix(c) + "sh run.sh");
    ASSERT_TRUE(WaitUntil([&] { return PathExists(library.root + "/pid"); }));
    const pid_t pid = std::stoi(ReadBytes(library.root + "/pid"));
    ASSERT_TRUE(WaitHeld(pid, trace)) << DescribeHold(pid, trace);
    ASSERT_TRUE(Resize(pane, c.rows));
    ReleaseHeld(pid);
    ASSERT_TRUE(WaitUntil([&] { return PathExists(library.root + "/ended"); }));
    EXPECT_EQ(ReadBytes(library.root + "/status"), "75\n");

    // The report without a line end: the detail line on standard error (the
    // pane) on the next row, naming this library and wrapped by the
    // terminal, then the prompt.
    std::string detail = DetailLine(log.err);
    ASSERT_TRUE(detail.find(plain.root) != std::string::npos) << detail;
    detail.replace(detail.find(plain.root), plain.root.size(), library.root);
    std::vector<std::string> after;
    for (std::size_t at = 0; at < detail.size(); at += 80)
        after.push_back(detail.substr(at, 80));
    after.push_back("$");
    const std::vector<std::string> expected = LastScreen(rows, after, c.rows);
    EXPECT_TRUE(WaitUntil([&] { return pane.Screen() == expected; }, 2000))
        << pane.Tmux({"capture-pane", "-p"});
    EXPECT_EQ(pane.Format("#{cursor_flag} #{cursor_x}"), "1 2");
}

INSTANTIATE_TEST_SUITE_P(Changes, RomlistOnAChangedTerminal, ::testing::ValuesIn(changeCases),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
