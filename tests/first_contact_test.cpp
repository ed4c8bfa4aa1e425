// What a new user meets first, end to end: the row log from an interactive
// shell, the area-file generator's usage, and two runs that overlap, with
// and without the lock of the unattended examples (examples/crontab.in),
// and the crontab line's mail.

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "emulation.h"
#include "faults.h"
#include "harness.h"
#include "tmux.h"

namespace {

std::string Resolved(const std::string& path)
{
    char* resolved = realpath(path.c_str(), nullptr);
    std::string result = resolved != nullptr ? resolved : path;
    free(resolved);
    return result;
}

// The lines of a list: each area number followed by CR LF.
std::string ListOf(const std::vector<int>& areas)
{
    std::string bytes;
    for (int area : areas)
        bytes += std::to_string(area) + "\r\n";
    return bytes;
}

// A library under drive C:, as the examples set it up: romlist.cfg naming
// C:\MWORK's area file and C:\LISTS, in a directory free of symbolic links
// (strace -P compares resolved paths).
struct DriveLibrary {
    explicit DriveLibrary(const std::vector<int>& offlineCds, int cdCount)
    {
        root = Resolved(dir.path);
        MakeDirectory(root + "/MWORK");
        MakeDirectory(root + "/LISTS");
        WriteBytes(root + "/romlist.cfg", "C:\r\nC:\\LISTS\r\n" + std::to_string(cdCount) + "\r\n");
        SetAreas(offlineCds);
    }
    void SetAreas(const std::vector<int>& offlineCds) const
    {
        WriteBytes(root + "/MWORK/FAREA.DAT", AreaFileBytes(offlineCds));
    }
    std::string List(int cd) const
    {
        return ReadBytes(root + "/LISTS/cd" + std::to_string(cd) + ".lst");
    }
    RunOptions Options() const
    {
        RunOptions options;
        options.cwd = root;
        options.env = {{"ROMLIST_DRIVE_C", root}};
        return options;
    }

    TempDir dir;
    std::string root;
};

// The first child of a process, 0 when it has none (yet).
pid_t ChildOf(pid_t pid)
{
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid)
                           + "/children");
    pid_t child = 0;
    children >> child;
    return child;
}

// The walk down the chain of wrappers reads each process's arguments; one
// that ends between the open of its /proc/PID/cmdline and the read (here
// killed and reaped in between) has none, and the walk goes on.
TEST(Overlap, AProcessEndedBetweenTheOpenAndTheReadOfItsArgumentsHasNone)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pause();
        _exit(0);
    }
    std::ifstream cmdline("/proc/" + std::to_string(child) + "/cmdline");
    ASSERT_TRUE(cmdline.is_open());
    kill(child, SIGKILL);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    std::string arguments = "unread";
    EXPECT_NO_THROW(arguments = ProcessArguments(cmdline));
    EXPECT_EQ(arguments, "");
}

// A romlist started below the wrapper commands that stops itself after its
// writeCount-th write to list 1 (strace delivers SIGSTOP), so that a second
// run can be made while the first is half-way through a list; list 1 then
// holds heldList.
struct HeldRun {
    StartedProgram started;
    pid_t romlist = 0;
};

HeldRun StartHeldRun(const DriveLibrary& library, const std::vector<std::string>& wrapper,
                     int writeCount, const std::string& heldList)
{
    RunOptions options = library.Options();
    options.prefix = wrapper;
    std::vector<std::string> strace = StracePrefix(
        {library.root + "/LISTS/cd1.lst"},
        {"pwrite64:signal=SIGSTOP:when=" + std::to_string(writeCount)}, library.root + "/trace");
    options.prefix.insert(options.prefix.end(), strace.begin(), strace.end());
    HeldRun run;
    run.started = StartProgram({BuildPath("romlist")}, options);
    // Down the chain of wrappers to romlist itself, then until it stands
    // stopped (T, or t under the tracer).
    WaitUntil([&] {
        for (pid_t pid = run.started.pid; pid != 0; pid = ChildOf(pid)) {
            if (RunsProgram(pid, BuildPath("romlist"))) {
                run.romlist = pid;
                return true;
            }
        }
        return false;
    });
    // The list shows the writes made, and strace's own lines the stop of
    // every thread (WaitHeld): a SIGCONT sent before then could be lost.
    const std::string list = library.root + "/LISTS/cd1.lst";
    if (run.romlist != 0
        && WaitUntil([&] { return PathExists(list) && ReadBytes(list) == heldList; })
        && WaitHeld(run.romlist, library.root + "/trace"))
        return run;
    // Not held: end what was started (by its ids) rather than leave it.
    if (run.romlist != 0)
        kill(run.romlist, SIGKILL);
    KillRun(run.started);
    run.romlist = 0;
    return run;
}

// Lets the held run go on and waits for the whole chain to end.
RunResult FinishHeldRun(HeldRun& run)
{
    if (run.romlist != 0)
        kill(run.romlist, SIGCONT);
    return FinishRun(run.started);
}

// The runs are held as HoldPrefix holds them.
#define SKIP_WITHOUT_STRACE()                                                                      \
    do {                                                                                           \
        std::string why;                                                                           \
        if (!StraceUsable(why))                                                                    \
            GTEST_SKIP() << why;                                                                   \
    } while (false)

// Two runs over the same lists, the second made while the first stands
// after its third write to list 1 ("1", CR LF, "2"). Neither run locks
// anything and each writes at its own position: with the area file as it
// was, they write the same bytes at the same places and the lists end
// right; when the area file changed between their starts, the first run's
// later lines land behind the second run's and list 1 holds areas twice.
TEST(Overlap, TwoRunsWithoutTheLockMixTheirLinesWhenTheAreaFileChanged)
{
    SKIP_WITHOUT_STRACE();
    struct Case {
        const char* name;
        std::vector<int> before, after; // the areas of the first and the second run
        std::string list1, list2;       // the lists once both have ended
    };
    const std::vector<Case> cases = {
        {"unchanged", {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, ListOf({1, 2, 3, 4, 5, 6}), ""},
        // The second run writes 4 5 6 over the first's "1\r\n2"; the first
        // goes on behind its own position 4 with the line end of 2 and,
        // reading the changed file, 4 5 6.
        {"changed",
         {1, 1, 1, 1, 1, 1},
         {2, 2, 2, 1, 1, 1},
         "4\r\n5\r\n" + ListOf({4, 5, 6}),
         ListOf({1, 2, 3})},
    };
    for (const Case& c : cases) {
        DriveLibrary library(c.before, 2);
        HeldRun first = StartHeldRun(library, {}, 3, "1\r\n2");
        ASSERT_NE(first.romlist, 0) << c.name << ": the first run was not held";
        EXPECT_EQ(library.List(1), "1\r\n2") << c.name;

        library.SetAreas(c.after);
        RunResult second = RunProgram({BuildPath("romlist")}, library.Options());
        EXPECT_EQ(second.status, 0) << c.name << second.err;
        RunResult firstEnd = FinishHeldRun(first);
        EXPECT_EQ(firstEnd.status, 0) << c.name << firstEnd.err;

        EXPECT_EQ(library.List(1), c.list1) << c.name;
        EXPECT_EQ(PathExists(library.root + "/LISTS/cd2.lst"), !c.list2.empty()) << c.name;
        if (!c.list2.empty()) {
            EXPECT_EQ(library.List(2), c.list2) << c.name;
        }
    }
}

// The crontab line of examples/crontab.in as a shell command, for a library
// in dir and the build's romlist-job: its environment lines exported, then
// the command of its one job line.
std::string CrontabCommand(const std::string& dir)
{
    std::ifstream file(std::string(ROMLIST_SOURCE_DIR) + "/examples/crontab.in");
    std::string command;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::size_t equals = line.find('=');
        if (equals != std::string::npos && line.find(' ') > equals) {
            command += "export " + line + "; ";
            continue;
        }
        std::istringstream fields(line);
        std::string field;
        for (int i = 0; i < 5; ++i)
            fields >> field; // minute, hour, day, month, weekday
        std::string job;
        std::getline(fields, job);
        command += job;
    }
    for (std::size_t at; (at = command.find("/srv/library")) != std::string::npos;)
        command.replace(at, 12, dir);
    const std::string program = "@ROMLIST_BINDIR@/romlist-job";
    for (std::size_t at; (at = command.find(program)) != std::string::npos;)
        command.replace(at, program.size(), ShellQuote(BuildPath("romlist-job")));
    return command;
}

// The crontab line's lock is the library directory's: while another run
// holds it (here flock(1) on the directory, as a run by hand might), the
// line's run does not start, leaves the lists alone and prints, for cron to
// mail, romlist-job's skip line and its status 99, which no romlist run
// gives; the first run then ends as a run alone does.
TEST(Overlap, TheCrontabLinesLockKeepsASecondRunFromStarting)
{
    SKIP_WITHOUT_STRACE();
    std::string flock = FindProgram("flock");
    if (flock.empty())
        GTEST_SKIP() << "flock (util-linux) is not installed";
    DriveLibrary library({1, 1, 2, 1}, 2);
    const std::string command = CrontabCommand(library.root);
    ASSERT_NE(command.find(BuildPath("romlist-job")), std::string::npos) << command;

    HeldRun first = StartHeldRun(library, {flock, "-n", library.root}, 3, "1\r\n2");
    ASSERT_NE(first.romlist, 0) << "the first run was not held";

    library.SetAreas({2, 2, 2, 2});
    RunResult second = RunProgram({"/bin/sh", "-c", command}, library.Options());
    EXPECT_EQ(second.out,
              "romlist-job: skipped: another run of romlist in " + library.root
                  + " holds its lock\nromlist-job: status 99\n");
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(library.List(1), "1\r\n2");
    EXPECT_FALSE(PathExists(library.root + "/LISTS/cd2.lst"));

    RunResult firstEnd = FinishHeldRun(first);
    EXPECT_EQ(firstEnd.status, 0) << firstEnd.err;
    EXPECT_EQ(LogRows(firstEnd.err), FinishedRows(2));
    // The first run alone: list 1 from areas 1 and 2 read before the change
    // (the rest is on CD 2 now), list 2 from the changed file, as a run
    // reads the area file as it is at each record.
    EXPECT_EQ(library.List(1), ListOf({1, 2}));
    EXPECT_EQ(library.List(2), ListOf({1, 2, 3, 4}));

    // With the lock free again the crontab line runs romlist.
    RunResult third = RunProgram({"/bin/sh", "-c", command}, library.Options());
    EXPECT_EQ(third.status, 0) << third.err;
    EXPECT_EQ(third.out, "");
    EXPECT_EQ(LogRows(ReadBytes(library.root + "/romlist.log")), FinishedRows(2));
    EXPECT_FALSE(PathExists(library.root + "/LISTS/cd1.lst"));
    EXPECT_EQ(library.List(2), ListOf({1, 2, 3, 4}));
}

// The crontab line keeps the row log in romlist.log and prints it, so that
// cron mails it, only when it does not end with "Finished!": a good run
// prints nothing, a failed one its rows, its report and its status.
TEST(Unattended, TheCrontabLinePrintsTheRowLogOnlyWhenTheRunDidNotFinish)
{
    struct Case {
        const char* name;
        const char* count; // line 3 of romlist.cfg
        bool listsMissing;
        std::vector<std::string> rows; // the row log, empty for a good run
        const char* status;
    };
    const std::vector<Case> cases = {
        {"good", "2", false, {}, nullptr},
        {"invalid count", "0", false, {"INVALID ROMLIST.CFG FILE!!!"}, "1"},
        {"list directory missing",
         "2",
         true,
         {"Processing Offline CD # 1", "Error 76 at pgm-ctr: 272"},
         "76"},
    };
    for (const Case& c : cases) {
        DriveLibrary library({1, 2}, 2);
        WriteBytes(library.root + "/romlist.cfg",
                   std::string("C:\\\r\nC:\\LISTS\r\n") + c.count + "\r\n");
        if (c.listsMissing) {
            ASSERT_EQ(rmdir((library.root + "/LISTS").c_str()), 0);
        }
        RunResult run
            = RunProgram({"/bin/sh", "-c", CrontabCommand(library.root)}, library.Options());
        const std::string log = ReadBytes(library.root + "/romlist.log");
        if (c.status == nullptr) {
            EXPECT_EQ(run.out, "") << c.name;
            EXPECT_EQ(LogRows(log), FinishedRows(2)) << c.name;
            EXPECT_EQ(library.List(1), ListOf({1})) << c.name;
            continue;
        }
        // The rows as the report leaves them; a line of detail the run may
        // add after the report is mailed too.
        std::vector<std::string> rows = LogRows(log);
        ASSERT_GE(rows.size(), c.rows.size()) << c.name << log;
        std::vector<std::string> shown;
        for (const std::string& row : rows) {
            if (!row.empty() && row.rfind("romlist: ", 0) != 0)
                shown.push_back(row);
        }
        EXPECT_EQ(shown, c.rows) << c.name << log;
        EXPECT_EQ(run.out, log + "romlist-job: status " + c.status + "\n") << c.name;
    }
}

// On a terminal the screen goes to the terminal whatever standard error is;
// setsid -w gives the run no controlling terminal, so the rows come on
// standard error, and the shell still gets the exit status.
TEST(Screen, SetsidGivesTheRowLogFromAnInteractiveShell)
{
    SKIP_WITHOUT_TMUX();
    std::string setsid = FindProgram("setsid");
    if (setsid.empty())
        GTEST_SKIP() << "setsid (util-linux) is not installed";
    DriveLibrary library({1, 2, 1}, 2);
    TmuxPane pane(80, 25);
    ASSERT_TRUE(pane.ok) << "tmux did not come up";
    const std::string romlist = ShellProgram(BuildPath("romlist"));
    const std::string at = ShellQuote(pane.dir.path) + "/";
    pane.Command("cd " + ShellQuote(library.root) + " && export ROMLIST_DRIVE_C="
                 + ShellQuote(library.root) + "; " + romlist + " 2>" + at + "plain.log; " + romlist
                 + " 2>&1 | cat >" + at + "piped.log; " + ShellQuote(setsid) + " -w " + romlist
                 + " 2>" + at + "setsid.log; echo $? >" + at + "status");
    ASSERT_TRUE(WaitUntil([&] { return PathExists(pane.dir / "status"); }));
    EXPECT_TRUE(WaitUntil([&] { return ReadBytes(pane.dir / "status") == "0\n"; }))
        << ReadBytes(pane.dir / "status");
    EXPECT_EQ(ReadBytes(pane.dir / "plain.log"), "");
    EXPECT_EQ(ReadBytes(pane.dir / "piped.log"), "");
    EXPECT_EQ(LogRows(ReadBytes(pane.dir / "setsid.log")), FinishedRows(2));
    EXPECT_EQ(library.List(1), ListOf({1, 3}));
}

// The count table of the guide, row by row: each value of line 3 in
// backquotes gives the number of CDs its row names, or is refused.
TEST(Configuration, TheGuidesCountTableHolds)
{
    std::ifstream guide(std::string(ROMLIST_SOURCE_DIR) + "/doc/guide.md");
    std::string line;
    while (std::getline(guide, line) && line != "| line 3 | CDs |") { }
    ASSERT_EQ(line, "| line 3 | CDs |") << "no count table in doc/guide.md";
    std::getline(guide, line); // |---|---|
    int rows = 0;
    while (std::getline(guide, line) && line.rfind("| ", 0) == 0) {
        const std::size_t bar = line.rfind(" | ");
        const std::string counts = line.substr(2, bar - 2);
        const std::string result = line.substr(bar + 3, line.size() - bar - 5);
        std::vector<std::string> values;
        for (std::size_t at = counts.find('`'); at != std::string::npos;
             at = counts.find('`', counts.find('`', at + 1) + 1)) {
            values.push_back(counts.substr(at + 1, counts.find('`', at + 1) - at - 1));
        }
        if (counts.find("an empty line") != std::string::npos)
            values.push_back("");
        ASSERT_FALSE(values.empty()) << line;
        for (const std::string& value : values) {
            DriveLibrary library({1, 2, 3}, 1);
            WriteBytes(library.root + "/romlist.cfg", "C:\r\nC:\\LISTS\r\n" + value + "\r\n");
            RunResult run = RunProgram({BuildPath("romlist")}, library.Options());
            if (result == "refused") {
                EXPECT_EQ(run.status, 1) << "[" << value << "] " << run.err;
                EXPECT_EQ(LogRows(run.err),
                          std::vector<std::string> {"INVALID ROMLIST.CFG FILE!!!"})
                    << value;
            } else {
                EXPECT_EQ(run.status, 0) << "[" << value << "] " << run.err;
                EXPECT_EQ(LogRows(run.err), FinishedRows(std::stoi(result))) << "[" << value << "]";
            }
        }
        ++rows;
    }
    EXPECT_GT(rows, 0);
}

// The reports the docs name for a romlist.cfg with LF line ends and for one
// with a UTF-8 byte-order mark; a CR alone does end a line.
TEST(Configuration, LineEndsAndAByteOrderMarkGiveTheReportsTheDocsName)
{
    struct Case {
        const char* name;
        std::string bytes;
        int status;
        std::string lastRow;
    };
    const std::vector<Case> cases = {
        {"LF alone", "C:\nC:\\LISTS\n1\n", 62, "Error 62 at pgm-ctr: 48"},
        {"byte-order mark",
         "\xef\xbb\xbf"
         "C:\r\nC:\\LISTS\r\n1\r\n",
         76, "Error 76 at pgm-ctr: 65568"},
        {"CR alone", "C:\rC:\\LISTS\r1\r", 0, "Finished!"},
    };
    for (const Case& c : cases) {
        DriveLibrary library({1}, 1);
        WriteBytes(library.root + "/romlist.cfg", c.bytes);
        RunResult run = RunProgram({BuildPath("romlist")}, library.Options());
        EXPECT_EQ(run.status, c.status) << c.name << run.err;
        std::vector<std::string> rows = LogRows(run.err);
        ASSERT_FALSE(rows.empty()) << c.name;
        EXPECT_EQ(rows.back(), c.lastRow) << c.name;
    }
}

// The thing to check when lists vanish: a missing area file is created
// empty and every list of the count goes, the run ending as a whole one.
TEST(Configuration, AMissingAreaFileEmptiesEveryListAndFinishes)
{
    DriveLibrary library({1, 2}, 2);
    unlink((library.root + "/MWORK/FAREA.DAT").c_str());
    for (int cd = 1; cd <= 3; ++cd)
        WriteBytes(library.root + "/LISTS/cd" + std::to_string(cd) + ".lst", "7\r\n");
    RunResult run = RunProgram({BuildPath("romlist")}, library.Options());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(LogRows(run.err), FinishedRows(2));
    EXPECT_EQ(ReadBytes(library.root + "/MWORK/FAREA.DAT"), "");
    EXPECT_FALSE(PathExists(library.root + "/LISTS/cd1.lst"));
    EXPECT_FALSE(PathExists(library.root + "/LISTS/cd2.lst"));
    EXPECT_EQ(library.List(3), "7\r\n"); // above the count: left alone
}

// ROMLIST_DRIVE_X as the docs give it: a relative directory from the
// current one, a slash at its end, and an empty value that counts as unset.
TEST(Configuration, DriveVariablesRelativeWithASlashOrEmpty)
{
    struct Case {
        std::string drive; // "ROOT" stands for the library's directory
        int status;
    };
    const std::vector<Case> cases = {{".", 0}, {"./", 0}, {"ROOT/", 0}, {"sub/..", 0}, {"", 68}};
    for (const Case& c : cases) {
        DriveLibrary library({1}, 1);
        MakeDirectory(library.root + "/sub");
        RunOptions options = library.Options();
        options.env = {{"ROMLIST_DRIVE_C", c.drive == "ROOT/" ? library.root + "/" : c.drive}};
        RunResult run = RunProgram({BuildPath("romlist")}, options);
        EXPECT_EQ(run.status, c.status) << "[" << c.drive << "] " << run.err;
        if (c.status == 0) {
            EXPECT_EQ(library.List(1), ListOf({1})) << c.drive;
        }
    }
}

// make_area_file: its usage, its errors (status 2, the file as it was) and
// its decimal numbers.
TEST(MakeAreaFile, HelpAndUsageErrorsLeaveTheFileAlone)
{
    struct Case {
        std::vector<std::string> args; // after the program; "FILE" is the file
        int status;
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0},
        {{}, 2},
        {{"FILE"}, 2},           // no item: the file must not be emptied
        {{"FILE", "1", "x"}, 2}, // a bad item after good ones
        {{"FILE", "0x10"}, 2},   // decimal only
        {{"FILE", "65536"}, 2},  // out of range
        {{"FILE", "32768"}, 2},  // past the signed 16-bit field
        {{"FILE", "-32769"}, 2},
        {{"FILE", "cycle:32768*1"}, 2},
        {{"FILE", "1*-1"}, 2},        // a negative count
        {{"FILE", "cycle:0*3"}, 2},   // a cycle of no CDs
        {{"FILE", "1", "--fill"}, 2}, // an option without its number
        {{"FILE", "--fill", "256", "1"}, 2},
        {{"FILE", "--bogus", "1"}, 2},
        {{"--fill", "1", "FILE", "1"}, 2}, // an option where FILE belongs
    };
    const std::string old = "old contents";
    for (const Case& c : cases) {
        TempDir dir;
        WriteBytes(dir / "area.dat", old);
        std::vector<std::string> argv = {BuildPath("make_area_file")};
        std::string context;
        for (const std::string& arg : c.args) {
            argv.push_back(arg == "FILE" ? dir / "area.dat" : arg);
            context += arg + " ";
        }
        RunOptions options;
        options.cwd = dir.path;
        RunResult run = RunProgram(argv, options);
        EXPECT_EQ(run.status, c.status) << context << run.err;
        EXPECT_EQ(ReadBytes(dir / "area.dat"), old) << context;
        // Nothing else is made: not a file named --help or --fill.
        EXPECT_FALSE(PathExists(dir / "--help")) << context;
        EXPECT_FALSE(PathExists(dir / "--fill")) << context;
        const std::string& usageOn = c.status == 0 ? run.out : run.err;
        EXPECT_NE(usageOn.find("usage: make_area_file FILE"), std::string::npos) << context;
    }
}

TEST(MakeAreaFile, NumbersAreDecimal)
{
    TempDir dir;
    RunResult run = RunProgram({BuildPath("make_area_file"), dir / "area.dat", "010", "-1", "012*2",
                                "cycle:3*4", "--fill", "010", "--tail", "010"},
                               {});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<int> offlineCds = {10, -1, 12, 12, 1, 2, 3, 1};
    EXPECT_EQ(ReadBytes(dir / "area.dat"), AreaFileBytes(offlineCds, 10) + std::string(10, '\x0a'));
}

// The ends of the field's range are taken and stored as they are.
TEST(MakeAreaFile, TheSignedSixteenBitRangeIsTakenWhole)
{
    TempDir dir;
    RunResult run
        = RunProgram({BuildPath("make_area_file"), dir / "area.dat", "-32768", "32767"}, {});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string bytes = ReadBytes(dir / "area.dat");
    ASSERT_EQ(bytes.size(), 2u * 4096);
    EXPECT_EQ(bytes.substr(1272, 2), std::string("\x00\x80", 2));
    EXPECT_EQ(bytes.substr(4096 + 1272, 2), std::string("\xff\x7f", 2));
}

} // namespace
