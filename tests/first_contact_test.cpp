// What a new user meets first, end to end: the row log from an interactive
// shell, the area-file generator's usage, the guide's example runs as it
// gives them, two runs that overlap, with and without the lock of the
// unattended examples (examples/crontab.in), the crontab line's mail, and
// romlist-job itself: its lock where the library's directory cannot be
// locked, its own statuses, and an install under an unusual prefix.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <pwd.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "documents.h"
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

// romlist-job's lock files (romlist-job.KEY.lock in /run/lock or /tmp)
// that hold the physical path of the library in root, as each one says
// which library it locks.
std::vector<std::string> LockFilesOf(const std::string& root)
{
    std::vector<std::string> found;
    for (const char* dir : {"/run/lock", "/tmp"}) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
            const std::string name = entry.path().filename();
            if (!name.starts_with("romlist-job.") || !name.ends_with(".lock"))
                continue;
            std::optional<std::string> held = EntryState(entry.path());
            if (held == root + "\n")
                found.push_back(entry.path());
        }
    }
    return found;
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
    // The lock file that a run of romlist-job left for the library goes
    // with it: the suite leaves nothing behind in /run/lock.
    ~DriveLibrary()
    {
        for (const std::string& file : LockFilesOf(root))
            unlink(file.c_str());
    }
    DriveLibrary(const DriveLibrary&) = delete;
    DriveLibrary& operator=(const DriveLibrary&) = delete;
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

// romlist-job of the build with its arguments, started by sh: a script,
// never run under the emulator itself (the romlist it starts is).
std::vector<std::string> Job(const std::vector<std::string>& args = {})
{
    std::vector<std::string> argv = {"/bin/sh", BuildPath("romlist-job")};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// The name of a user, as romlist-job's lines give it.
std::string UserName(uid_t uid)
{
    const passwd* entry = getpwuid(uid);
    return entry != nullptr ? entry->pw_name : std::to_string(uid);
}

// The words of a command line as romlist-job's lines give it, one space
// between them.
std::string Words(const std::vector<std::string>& argv)
{
    std::string line;
    for (const std::string& word : argv)
        line += (line.empty() ? "" : " ") + word;
    return line;
}

// The command line of a romlist (the build's by default) as romlist-job
// starts it.
std::string RomlistCommand(const std::string& romlist = BuildPath("romlist"))
{
    std::vector<std::string> argv = EmulatorPrefix();
    argv.push_back(romlist);
    return Words(argv);
}

// The skip line as the guide gives it, for the library named dir and the
// run of romlist (pid, user) that holds its lock.
std::string SkipLine(const std::string& dir, pid_t pid, uid_t uid,
                     const std::string& romlist = BuildPath("romlist"))
{
    const std::string guide = SourceText("doc/guide.md");
    const std::size_t skip = guide.find("`romlist-job: skipped: ");
    if (skip == std::string::npos)
        return "the guide gives no skip line";
    std::string line = guide.substr(skip + 1, guide.find('`', skip + 1) - skip - 1);
    line = Replaced(line, "PID", std::to_string(pid));
    line = Replaced(line, "USER", UserName(uid));
    line = Replaced(line, "DIR", dir);
    return Replaced(line, "COMMAND", RomlistCommand(romlist)) + "\n";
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

// How a held run is started: the wrapper commands before the tracer (flock
// by hand), those between the tracer and the program (another user), the
// program (romlist, or romlist-job and its arguments) and the romlist it
// runs (another user's is a copy staged for it), and what else the tracer
// does besides holding it, on more paths.
struct HeldStart {
    std::vector<std::string> wrapper;
    std::vector<std::string> inner;
    std::vector<std::string> program = {BuildPath("romlist")};
    std::string romlist = BuildPath("romlist");
    std::vector<std::string> paths;
    std::vector<std::string> injections;
};

// A romlist started as HeldStart says that stops itself after its
// writeCount-th write to list 1 (strace delivers SIGSTOP), so that a second
// run can be made while the first is half-way through a list; list 1 then
// holds heldList.
struct HeldRun {
    StartedProgram started;
    pid_t romlist = 0;
};

HeldRun StartHeldRun(const DriveLibrary& library, const HeldStart& how, int writeCount,
                     const std::string& heldList)
{
    RunOptions options = library.Options();
    options.prefix = how.wrapper;
    std::vector<std::string> paths = how.paths;
    paths.push_back(library.root + "/LISTS/cd1.lst");
    std::vector<std::string> injections = how.injections;
    injections.push_back("pwrite64:signal=SIGSTOP:when=" + std::to_string(writeCount));
    std::vector<std::string> strace = StracePrefix(paths, injections, library.root + "/trace");
    options.prefix.insert(options.prefix.end(), strace.begin(), strace.end());
    options.prefix.insert(options.prefix.end(), how.inner.begin(), how.inner.end());
    HeldRun run;
    run.started = StartProgram(how.program, options);
    // Down the chain of wrappers to romlist itself, then until it stands
    // stopped (T, or t under the tracer).
    WaitUntil([&] {
        for (pid_t pid = run.started.pid; pid != 0; pid = ChildOf(pid)) {
            if (RunsProgram(pid, how.romlist)) {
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

// A crontab's command field as cron hands it to sh: a % not written \% ends
// the command (the rest is its standard input) and \% stands for %.
std::string AsCronRunsIt(const std::string& field)
{
    std::string command;
    for (std::size_t at = 0; at < field.size() && field[at] != '%'; ++at) {
        if (field[at] == '\\' && at + 1 < field.size() && field[at + 1] == '%')
            ++at;
        command += field[at];
    }
    return command;
}

// A crontab's one job line as a shell command, for a library in dir: its
// environment lines exported, then the command of its job line as cron
// runs it.
std::string CrontabCommand(const std::string& crontab, const std::string& dir)
{
    std::istringstream file(crontab);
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
        command += AsCronRunsIt(job);
    }
    for (std::size_t at; (at = command.find("/srv/library")) != std::string::npos;)
        command.replace(at, 12, dir);
    return command;
}

// The crontab line of examples/crontab.in, naming the build's romlist-job.
std::string CrontabCommand(const std::string& dir)
{
    std::string crontab = ReadBytes(std::string(ROMLIST_SOURCE_DIR) + "/examples/crontab.in");
    const std::string program = "@ROMLIST_JOB_FOR_CRON@";
    for (std::size_t at; (at = crontab.find(program)) != std::string::npos;)
        crontab.replace(at, program.size(), ShellQuote(BuildPath("romlist-job")));
    return CrontabCommand(crontab, dir);
}

// The crontab line's lock is the library directory's: while another run
// holds it (here one by hand, through romlist-job), the line's run does not
// start, leaves the lists alone and prints, for cron to mail, romlist-job's
// skip line naming that run and its status 99, which no romlist run gives;
// the first run then ends as a run alone does.
TEST(Overlap, TheCrontabLinesLockKeepsASecondRunFromStarting)
{
    SKIP_WITHOUT_STRACE();
    DriveLibrary library({1, 1, 2, 1}, 2);
    const std::string command = CrontabCommand(library.root);
    ASSERT_NE(command.find(BuildPath("romlist-job")), std::string::npos) << command;

    HeldStart byHand;
    byHand.program = Job();
    HeldRun first = StartHeldRun(library, byHand, 3, "1\r\n2");
    ASSERT_NE(first.romlist, 0) << "the first run was not held";

    library.SetAreas({2, 2, 2, 2});
    RunResult second = RunProgram({"/bin/sh", "-c", command}, library.Options());
    EXPECT_EQ(second.out,
              SkipLine(library.root, first.romlist, geteuid()) + "romlist-job: status 99\n");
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

// The guide's code block whose first line begins with start.
std::vector<std::string> GuideBlock(const std::string& start)
{
    return DocumentBlock("doc/guide.md", start);
}

// The lines as one shell script.
std::string Script(const std::vector<std::string>& lines)
{
    std::string script;
    for (const std::string& line : lines)
        script += line + "\n";
    return script;
}

// The build installed by cmake --install under prefix.
RunResult InstallUnder(const std::string& prefix)
{
    return RunProgram({ROMLIST_CMAKE_COMMAND, "--install", BuildDir(), "--prefix", prefix}, {});
}

// romlist-job's own failures, each with a status that its page lists and
// that romlist's page gives to no run (neither an error number nor 0, 1 or
// a signal's), and a line that says what failed; romlist is never started,
// so no list is written.
TEST(RomlistJob, ItsOwnFailuresEndWithStatusesOfTheirOwnAndSayWhatFailed)
{
    const std::set<int> own = ListedNumbers("romlist-job.1", ".SH EXIT STATUS");
    std::set<int> romlists = ListedNumbers("romlist.1.in", "The error numbers:");
    romlists.merge(ListedNumbers("romlist.1.in", ".SH EXIT STATUS"));
    ASSERT_FALSE(own.empty()) << "no statuses in doc/romlist-job.1";
    // The guide's table of them: "| 95 | ... |" below "| status | romlist-job |".
    std::set<int> inGuide;
    const std::string guide = SourceText("doc/guide.md");
    std::istringstream table(guide.substr(guide.find("| status | romlist-job |")));
    std::string row;
    std::getline(table, row); // the heading
    std::getline(table, row); // |---|---|
    while (std::getline(table, row) && row.starts_with("| ")) {
        if (row.find_first_of("0123456789") == 2)
            inGuide.insert(std::stoi(row.substr(2)));
    }
    EXPECT_EQ(inGuide, own) << "the guide's statuses are not the man page's";
    ASSERT_TRUE(romlists.contains(76) && romlists.contains(0)) << "romlist's statuses not read";
    for (int status : own) {
        EXPECT_FALSE(romlists.contains(status)) << status << " is a status of romlist's own";
        EXPECT_LT(status, 126) << status << " is the shell's or a signal's";
    }
    struct Case {
        const char* name;
        std::string command; // for sh; JOB is romlist-job, ROOT the library
        int status;
        std::string line; // the start of the last line on standard error
    };
    const std::vector<Case> cases = {
        {"two libraries", "JOB ROOT ROOT", 98, "romlist-job: one library at most"},
        {"an empty library name", "JOB ''", 98, "romlist-job: the library's name is empty"},
        // cd - would go to $OLDPWD, here the library itself.
        {"a library - that is not there", "mkdir ROOT/away && cd ROOT/away && OLDPWD=ROOT JOB -- -",
         97, "romlist-job: cannot enter the library -: no such directory"},
        {"an unknown option", "JOB -x", 98, "romlist-job: no option -x "},
        {"a missing library", "JOB ROOT/none", 97,
         "romlist-job: cannot enter the library ROOT/none: no such directory"},
        {"a file for a library", "JOB ROOT/romlist.cfg", 97,
         "romlist-job: cannot enter the library ROOT/romlist.cfg: not a directory"},
        {"--help with its output closed", "JOB --help >&-", 98,
         "romlist-job: cannot write the usage to standard output"},
        {"--help into a full disk", "JOB --help >/dev/full", 98,
         "romlist-job: cannot write the usage to standard output"},
    };
    for (const Case& c : cases) {
        DriveLibrary library({1}, 1);
        const auto placed = [&](std::string text) {
            for (std::size_t at; (at = text.find("JOB")) != std::string::npos;)
                text.replace(at, 3, ShellQuote(BuildPath("romlist-job")));
            for (std::size_t at; (at = text.find("ROOT")) != std::string::npos;)
                text.replace(at, 4, library.root);
            return text;
        };
        RunResult run = RunProgram({"/bin/sh", "-c", placed(c.command)}, library.Options());
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        EXPECT_TRUE(own.contains(run.status)) << c.name << ": " << run.status << " is not listed";
        const std::vector<std::string> lines = LogRows(run.err);
        ASSERT_FALSE(lines.empty()) << c.name;
        EXPECT_TRUE(lines.back().starts_with(placed(c.line))) << c.name << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_FALSE(PathExists(library.root + "/LISTS/cd1.lst")) << c.name;
    }
}

// --help: the usage on standard output, status 0, and nothing run.
TEST(RomlistJob, HelpPrintsTheUsageAndRunsNothing)
{
    DriveLibrary library({1}, 1);
    RunResult run = RunProgram(Job({"--help"}), library.Options());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with("usage: romlist-job [LIBRARY]\n")) << run.out;
    EXPECT_NE(run.out.find("status 99"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(PathExists(library.root + "/LISTS/cd1.lst"));
    EXPECT_EQ(LockFilesOf(library.root), std::vector<std::string> {});
}

// The skip line names the library as romlist's detail line names a path:
// printable ASCII as it is, every other byte (ESC and BEL of an OSC title
// sequence, DEL, UTF-8) as \xNN, so that no directory name reaches the
// terminal or the mail as control bytes. The lock is held by a run of
// romlist-job in the library, and the second run names the library through
// a link of such a name.
TEST(RomlistJob, TheSkipLineEscapesTheLibrarysPath)
{
    SKIP_WITHOUT_STRACE();
    DriveLibrary library({1, 1, 2}, 1);
    HeldStart job;
    job.program = Job();
    HeldRun first = StartHeldRun(library, job, 3, "1\r\n2");
    ASSERT_NE(first.romlist, 0) << "the first run was not held";
    TempDir other;
    const std::string link = other / "lib\x1b]0;owned\x07\x7f\xc3\xa9 x";
    ASSERT_EQ(symlink(library.root.c_str(), link.c_str()), 0);
    RunResult run = RunProgram(Job({link}), library.Options());
    EXPECT_EQ(run.status, 99) << run.err;
    EXPECT_EQ(
        run.err,
        SkipLine(other.path + "/lib\\x1b]0;owned\\x07\\x7f\\xc3\\xa9 x", first.romlist, geteuid()));
    EXPECT_EQ(run.out, "");
    RunResult firstEnd = FinishHeldRun(first);
    EXPECT_EQ(firstEnd.status, 0) << firstEnd.err;
}

// A library whose file system refuses flock on the directory opened for
// reading, as NFS and SMB do (strace makes every such flock fail with
// their errors): the run takes the lock file instead, which names the
// library, and a second run made while the first is held, through another
// spelling of the library, is skipped; the first then ends as a run alone
// does. With every flock refused, the lock
// file's too, no lock is to be had: 96, and nothing runs.
TEST(RomlistJob, WhereTheDirectoryCannotBeLockedTheLockFileKeepsRunsApart)
{
    SKIP_WITHOUT_STRACE();
    for (const char* error : {"ENOLCK", "EBADF"}) {
        SCOPED_TRACE(error);
        DriveLibrary library({1, 1, 2, 1}, 2);
        const std::string refused = std::string("flock:error=") + error;
        HeldStart job;
        job.program = Job();
        job.paths = {library.root};
        job.injections = {refused};
        HeldRun first = StartHeldRun(library, job, 3, "1\r\n2");
        ASSERT_NE(first.romlist, 0) << "the first run was not held";
        EXPECT_EQ(LockFilesOf(library.root).size(), 1u);
        const std::string lockDir = LockFilesOf(library.root).at(0).substr(0, 9);
        struct stat runLock { };
        if (stat("/run/lock", &runLock) == 0 && (runLock.st_mode & 07777) == 01777) {
            EXPECT_EQ(lockDir, "/run/lock");
        }

        // The second names the library through a symbolic link: the lock
        // file is the same, named by the path on disk.
        TempDir other;
        const std::string link = other / "library";
        ASSERT_EQ(symlink(library.root.c_str(), link.c_str()), 0);
        RunOptions refusing = library.Options();
        refusing.prefix = StracePrefix({library.root}, {refused});
        RunResult second = RunProgram(Job({link}), refusing);
        EXPECT_EQ(second.status, 99) << second.err;
        EXPECT_EQ(second.err, SkipLine(link, first.romlist, geteuid()));
        EXPECT_EQ(library.List(1), "1\r\n2");
        EXPECT_FALSE(PathExists(library.root + "/LISTS/cd2.lst"));

        RunResult firstEnd = FinishHeldRun(first);
        EXPECT_EQ(firstEnd.status, 0) << firstEnd.err;
        EXPECT_EQ(LogRows(firstEnd.err), FinishedRows(2));
        EXPECT_EQ(library.List(1), ListOf({1, 2, 4}));
        EXPECT_EQ(library.List(2), ListOf({3}));

        RunOptions noLock = library.Options();
        noLock.prefix = StracePrefix({}, {refused});
        RunResult none = RunProgram(Job(), noLock);
        EXPECT_EQ(none.status, 96) << none.err;
        EXPECT_TRUE(
            none.err.starts_with("romlist-job: cannot lock the library " + library.root + ": "))
            << none.err;
        EXPECT_EQ(LogRows(none.err).size(), 1u) << none.err;
        EXPECT_EQ(library.List(1), ListOf({1, 2, 4}));
    }
}

// A library directory that may be entered but not listed (0711, owned by
// root) cannot be opened by the user who runs romlist there, so that run
// has only the lock file; a run by root has both. Each keeps the other
// from starting, whichever comes first. Root's run, which passes over the
// user's lock file, sees that a run of romlist in the library holds it and
// is skipped, naming it; the user's run cannot look into root's processes,
// so it cannot tell a run from anything else holding root's lock file, and
// fails to lock (96) rather than report a skip.
TEST(RomlistJob, ALibraryThatCannotBeListedIsLockedForEveryUser)
{
    SKIP_WITHOUT_STRACE();
    SKIP_UNLESS(UnprivilegedUsable);
    for (const bool userFirst : {true, false}) {
        SCOPED_TRACE(userFirst ? "the user's run held" : "root's run held");
        DriveLibrary library({1, 1, 2, 1}, 2);
        ASSERT_EQ(chmod(library.root.c_str(), 0711), 0);
        ASSERT_EQ(chown((library.root + "/LISTS").c_str(), unprivilegedUser, unprivilegedUser), 0);
        const std::vector<std::string> user = UnprivilegedPrefix();
        const std::vector<std::string> userJob = {"/bin/sh", UnprivilegedBuildPath("romlist-job")};
        // Both runs start the staged copies, root's too: a run of romlist is
        // known by the romlist its wrapper starts, and the user's is the copy.
        HeldStart job;
        job.program = userJob;
        job.romlist = UnprivilegedBuildPath("romlist");
        if (userFirst)
            job.inner = user;
        HeldRun first = StartHeldRun(library, job, 3, "1\r\n2");
        ASSERT_NE(first.romlist, 0) << "the first run was not held";

        RunOptions options = library.Options();
        options.prefix = userFirst ? std::vector<std::string> {} : user;
        RunResult second = RunProgram(userJob, options);
        if (userFirst) {
            EXPECT_EQ(second.status, 99) << second.err;
            const std::vector<std::string> lines = LogRows(second.err);
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back() + "\n",
                      SkipLine(library.root, first.romlist, unprivilegedUser,
                               UnprivilegedBuildPath("romlist")))
                << second.err;
        } else {
            EXPECT_EQ(second.status, 96) << second.err;
            EXPECT_EQ(second.err,
                      "romlist-job: cannot lock the library " + library.root
                          + ": its lock is held by a process that this run may not "
                            "look into\n");
        }
        EXPECT_EQ(library.List(1), "1\r\n2");

        RunResult firstEnd = FinishHeldRun(first);
        EXPECT_EQ(firstEnd.status, 0) << firstEnd.err;
        EXPECT_EQ(library.List(1), ListOf({1, 2, 4}));
        EXPECT_EQ(library.List(2), ListOf({3}));
    }
}

// Whether another open of path (not this process's) holds a flock on it:
// this process's own try on a fresh descriptor fails with EWOULDBLOCK.
bool LockedElsewhere(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

// flock(1) holding path while sleep runs, started with the prefix (another
// user), once it holds the lock; holding says whether it came to hold it
// (another user may not reach a scratch directory below one of mode 0700).
StartedProgram StartFlock(const std::string& path, const std::vector<std::string>& prefix,
                          bool& holding)
{
    RunOptions options;
    options.prefix = prefix;
    StartedProgram started
        = StartProgram({FindProgram("flock"), "-n", path, FindProgram("sleep"), "120"}, options);
    // A loaded machine (the cross suites under qemu-user beside others) may
    // take seconds to start it; the wait ends as soon as it holds.
    holding = WaitUntil([&] { return LockedElsewhere(path); }, 30000);
    return started;
}

// Ends StartFlock's flock and its sleep (each by its id), whose pipes
// would keep the run going until the sleep ends.
void StopFlock(StartedProgram& flock)
{
    if (const pid_t sleeping = ChildOf(flock.pid); sleeping != 0)
        kill(sleeping, SIGKILL);
    KillRun(flock);
}

// The command line of StartFlock's flock, as /proc gives it.
std::string FlockCommand(const std::string& path)
{
    return Words({FindProgram("flock"), "-n", path, FindProgram("sleep"), "120"});
}

// The lock file that a first run of romlist-job makes for the library.
std::string LockFileMadeFor(const DriveLibrary& library)
{
    RunResult run = RunProgram(Job(), library.Options());
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> files = LockFilesOf(library.root);
    return files.size() == 1 ? files[0] : std::string();
}

// Whether another user (uid 65534) can be taken on for a process that
// needs nothing of the build (flock(1)), and why not.
bool StrangerUsable(std::string& why)
{
    if (geteuid() != 0)
        why = "not root: cannot change to another user";
    else if (FindProgram("setpriv").empty())
        why = "setpriv is not installed";
    else
        why.clear();
    return why.empty();
}

// A case that needs what is not to be had here, said as a skip.
bool SkippedCase(const std::string& name, bool usable, const std::string& why)
{
    if (!usable)
        std::cout << "[ SKIPPED  ] " << name << ": " << why << "\n";
    return !usable;
}

// A lock held by anything other than a run of romlist in the library is no
// run: the run fails to lock (96), naming the holder (pid, user, command),
// never skips (99), and runs nothing. A holder's children that inherited
// its lock (flock's sleep) are named through it.
TEST(RomlistJob, ALockHeldByWhatIsNoRunFailsNamingTheHolder)
{
    if (FindProgram("flock").empty())
        GTEST_SKIP() << "flock (util-linux) is not installed";
    std::string why;
    const bool stranger = StrangerUsable(why);
    struct Case {
        const char* name;
        bool onTheFile;   // else on the directory
        bool byAStranger; // uid 65534, not the run's user
        bool byThisTest;  // the test's own descriptor, not flock(1)
    };
    const std::vector<Case> cases = {
        {"this test on the directory", false, false, true},
        {"flock(1) on the directory", false, false, false},
        {"flock(1) on the lock file", true, false, false},
        {"another user's flock(1) on the directory", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.byAStranger && SkippedCase(c.name, stranger, why))
            continue;
        DriveLibrary library({1}, 1);
        ASSERT_EQ(chmod(library.root.c_str(), 0755), 0);
        const std::string target = c.onTheFile ? LockFileMadeFor(library) : library.root;
        ASSERT_FALSE(target.empty());
        std::filesystem::remove(library.root + "/LISTS/cd1.lst");
        pid_t pid = 0;
        std::string command;
        StartedProgram holder;
        int held = -1;
        if (c.byThisTest) {
            held = open(target.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
            pid = getpid();
            std::ifstream cmdline("/proc/self/cmdline");
            command = ProcessArguments(cmdline);
            std::replace(command.begin(), command.end(), '\0', ' ');
            command.pop_back();
            // Under qemu-user this process shows itself its own arguments;
            // every other process sees the emulator's command line.
            if (UnderEmulator())
                command = Words(Emulated({})) + " " + command;
        } else {
            bool holding = false;
            holder = StartFlock(target,
                                c.byAStranger ? UnprivilegedPrefix() : std::vector<std::string> {},
                                holding);
            if (!holding && c.byAStranger) {
                StopFlock(holder);
                std::cout << "[ SKIPPED  ] " << c.name << ": user " << unprivilegedUser
                          << " cannot reach " << target << "\n";
                continue;
            }
            ASSERT_TRUE(holding) << "flock(1) did not come to hold " << target;
            pid = holder.pid;
            command = FlockCommand(target);
        }
        RunResult run = RunProgram(Job(), library.Options());
        if (held >= 0)
            close(held);
        else
            StopFlock(holder);
        EXPECT_EQ(run.status, 96) << run.err;
        EXPECT_EQ(run.err,
                  "romlist-job: cannot lock the library " + library.root
                      + ": its lock is held by pid " + std::to_string(pid) + ", user "
                      + UserName(c.byAStranger ? unprivilegedUser : geteuid()) + ": " + command
                      + ", which is no run of romlist in it\n");
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(PathExists(library.root + "/LISTS/cd1.lst"));
    }
}

// Before it becomes romlist, a run is romlist-job's shell, holding the
// directory's lock while it takes the lock file's: a run all the same. Here
// its flock of the directory stops as it returns (strace sends SIGSTOP), so
// the shell waits with the lock held; the second run is skipped, naming the
// shell and its command line.
TEST(RomlistJob, ARunNotYetRomlistIsARunToo)
{
    SKIP_WITHOUT_STRACE();
    DriveLibrary library({1}, 1);
    RunOptions options = library.Options();
    options.prefix = StracePrefix({library.root}, {"flock:signal=SIGSTOP:when=1"});
    StartedProgram first = StartProgram(Job(), options);
    ASSERT_TRUE(WaitUntil([&] { return LockedElsewhere(library.root); }))
        << "the first run did not take the lock";
    const pid_t shell = ChildOf(first.pid);
    ASSERT_NE(shell, 0);
    RunResult second = RunProgram(Job(), library.Options());
    // The shell and its stopped flock, then the tracer.
    if (const pid_t stopped = ChildOf(shell); stopped != 0)
        kill(stopped, SIGKILL);
    kill(shell, SIGKILL);
    KillRun(first);
    EXPECT_EQ(second.status, 99) << second.err;
    EXPECT_EQ(second.err,
              "romlist-job: skipped: another run of romlist in " + library.root
                  + " holds its lock (pid " + std::to_string(shell) + ", user "
                  + UserName(geteuid()) + ": " + Words(Job()) + ")\n");
    EXPECT_FALSE(PathExists(library.root + "/LISTS/cd1.lst"));
}

// A run that may not look into the holder's process (another user's) cannot
// tell a run of romlist from anything else: it fails to lock (96), and
// names the holder from what /proc/locks and /proc/PID tell every user.
TEST(RomlistJob, AHolderThisRunMayNotLookIntoIsNoSkip)
{
    SKIP_UNLESS(UnprivilegedUsable);
    if (FindProgram("flock").empty())
        GTEST_SKIP() << "flock (util-linux) is not installed";
    DriveLibrary library({1}, 1);
    ASSERT_EQ(chmod(library.root.c_str(), 0755), 0);
    ASSERT_EQ(chown((library.root + "/LISTS").c_str(), unprivilegedUser, unprivilegedUser), 0);
    bool holding = false;
    StartedProgram holder = StartFlock(library.root, {}, holding);
    ASSERT_TRUE(holding) << "flock(1) did not come to hold " << library.root;
    const pid_t pid = holder.pid;
    RunOptions options = library.Options();
    options.prefix = UnprivilegedPrefix();
    RunResult run = RunProgram({"/bin/sh", UnprivilegedBuildPath("romlist-job")}, options);
    StopFlock(holder);
    EXPECT_EQ(run.status, 96) << run.err;
    EXPECT_EQ(run.err,
              "romlist-job: cannot lock the library " + library.root + ": its lock is held by pid "
                  + std::to_string(pid) + ", user " + UserName(0) + ": "
                  + FlockCommand(library.root) + ", which this run may not look into\n");
    EXPECT_FALSE(PathExists(library.root + "/LISTS/cd1.lst"));
}

// What anyone may put at the lock file's name in /run/lock (or /tmp) never
// steers a run: a FIFO (whose open would wait for a writer), a link, a
// directory, a file that names another library, another user's file or
// directory with a flock held on it. Each is passed over, saying so, and
// the run goes on with the directory's lock, within a deadline; where the
// directory cannot be locked either, the run fails to lock (96) naming
// what was passed over, never skips.
TEST(RomlistJob, WhatOthersPutAtTheLockFilesNameIsPassedOver)
{
    std::string why;
    const bool stranger = StrangerUsable(why);
    std::string straceWhy;
    const bool strace = StraceUsable(straceWhy);
    const std::string timeout = FindProgram("timeout");
    ASSERT_FALSE(timeout.empty()) << "timeout (coreutils) is not installed";
    struct Case {
        const char* name;
        std::string passed; // what the line says of it
        bool byAStranger;
        std::function<void(const std::string&)> make; // at the lock file's name
        bool heldByTheStranger = false;
    };
    const auto fifo = [](const std::string& at) { ASSERT_EQ(mkfifo(at.c_str(), 0666), 0); };
    const std::vector<Case> cases = {
        {"a FIFO", "is a FIFO", false, fifo},
        {"a link to a FIFO", "is a symbolic link", false,
         [&](const std::string& at) {
             fifo(at + ".fifo");
             ASSERT_EQ(symlink((at + ".fifo").c_str(), at.c_str()), 0);
         }},
        {"a directory", "is a directory", false,
         [](const std::string& at) { ASSERT_EQ(mkdir(at.c_str(), 0777), 0); }},
        {"a file that names another library", "does not hold the library's path", false,
         [](const std::string& at) { WriteBytes(at, "/srv/another\n"); }},
        {"another user's FIFO", "is a FIFO", true, fifo},
        {"another user's file, held",
         "belongs to user " + UserName(unprivilegedUser) + ", not to root or this run's", true,
         [](const std::string& at) { WriteBytes(at, ""); }, true},
        {"another user's directory, held", "is a directory", true,
         [](const std::string& at) { ASSERT_EQ(mkdir(at.c_str(), 0777), 0); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.byAStranger && SkippedCase(c.name, stranger, why))
            continue;
        DriveLibrary library({1}, 1);
        const std::string file = LockFileMadeFor(library);
        ASSERT_FALSE(file.empty());
        // Whatever the case left at the lock file's name goes with it, also
        // when an assertion ends the case early: a FIFO left in /run/lock
        // would hold whatever reads the lock files next.
        struct Removed {
            std::string path;
            ~Removed()
            {
                std::error_code ignored;
                std::filesystem::remove(path, ignored);
                std::filesystem::remove(path + ".fifo", ignored);
            }
        } removed {file};
        ASSERT_EQ(unlink(file.c_str()), 0);
        c.make(file);
        if (c.byAStranger) {
            ASSERT_EQ(lchown(file.c_str(), unprivilegedUser, unprivilegedUser), 0);
        }
        StartedProgram holder;
        if (c.heldByTheStranger) {
            bool holding = false;
            holder = StartFlock(file, UnprivilegedPrefix(), holding);
            ASSERT_TRUE(holding) << "user " << unprivilegedUser << "'s flock(1) did not hold "
                                 << file;
        }
        const std::string line = "the lock file " + file + " is passed over: it " + c.passed;

        ASSERT_EQ(unlink((library.root + "/LISTS/cd1.lst").c_str()), 0);
        RunOptions bounded = library.Options();
        bounded.prefix = {timeout, "20"};
        RunResult run = RunProgram(Job(), bounded);
        EXPECT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> rows = LogRows(run.err);
        ASSERT_FALSE(rows.empty()) << run.err;
        EXPECT_EQ(rows.front(),
                  "romlist-job: " + line + "; the run goes on with the directory's lock");
        EXPECT_EQ(std::vector<std::string>(rows.begin() + 1, rows.end()), FinishedRows(1));
        EXPECT_EQ(library.List(1), ListOf({1}));

        if (strace) {
            RunOptions refusing = library.Options();
            refusing.prefix = {timeout, "20"};
            for (const std::string& word : StracePrefix({library.root}, {"flock:error=ENOLCK"}))
                refusing.prefix.push_back(word);
            ASSERT_EQ(unlink((library.root + "/LISTS/cd1.lst").c_str()), 0);
            RunResult none = RunProgram(Job(), refusing);
            EXPECT_EQ(none.status, 96) << none.err;
            EXPECT_TRUE(none.err.starts_with("romlist-job: cannot lock the library " + library.root
                                             + ": the directory's lock is refused ("))
                << none.err;
            EXPECT_TRUE(none.err.ends_with("; " + line + "\n")) << none.err;
            EXPECT_FALSE(PathExists(library.root + "/LISTS/cd1.lst"));
        } else {
            std::cout << "[ SKIPPED  ] " << c.name << ", the directory refused: " << straceWhy
                      << "\n";
        }
        if (c.heldByTheStranger)
            StopFlock(holder);
    }
}

// The lock file's name never depends on what the caller's PATH finds: with
// a sha256sum and a cksum on it that give every input the same sum, two
// libraries still get a lock file each, which names its own.
TEST(RomlistJob, TwoLibrariesNeverShareALockFileWhateverThePath)
{
    TempDir bin;
    for (const char* tool : {"sha256sum", "cksum", "md5sum"}) {
        WriteBytes(bin / tool, "#!/bin/sh\necho '0 0 -'\n");
        ASSERT_EQ(chmod((bin / tool).c_str(), 0755), 0);
    }
    const char* path = getenv("PATH");
    DriveLibrary first({1}, 1);
    DriveLibrary second({1}, 1);
    for (const DriveLibrary* library : {&first, &second}) {
        RunOptions options = library->Options();
        options.env.emplace_back("PATH",
                                 bin.path + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
        RunResult run = RunProgram(Job(), options);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(LogRows(run.err), FinishedRows(1)) << run.err;
    }
    const std::vector<std::string> firsts = LockFilesOf(first.root);
    const std::vector<std::string> seconds = LockFilesOf(second.root);
    ASSERT_EQ(firsts.size(), 1u);
    ASSERT_EQ(seconds.size(), 1u);
    EXPECT_NE(firsts[0], seconds[0]);
}

// A library named - is the directory of that name, never cd's "last
// directory" ($OLDPWD, here another library); and CDPATH, which makes cd
// look for a relative name elsewhere first (and print where it went),
// never takes the run to another library of the same name.
TEST(RomlistJob, ARelativeLibraryIsTheOneBesideTheCaller)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* entry; // the link to the library in the caller's directory
    };
    const std::vector<Case> cases = {
        {"-", {"--", "-"}, "-"},
        {"a plain name with CDPATH set", {"lib"}, "lib"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriveLibrary library({1}, 1);
        DriveLibrary elsewhere({1}, 1);
        TempDir caller;
        TempDir cdpath;
        ASSERT_EQ(symlink(library.root.c_str(), (caller / c.entry).c_str()), 0);
        ASSERT_EQ(symlink(elsewhere.root.c_str(), (cdpath / c.entry).c_str()), 0);
        RunOptions options = library.Options();
        options.cwd = caller.path;
        options.env.emplace_back("OLDPWD", elsewhere.root);
        options.env.emplace_back("CDPATH", cdpath.path);
        RunResult run = RunProgram(Job(c.args), options);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(library.List(1), ListOf({1}));
        EXPECT_FALSE(PathExists(elsewhere.root + "/LISTS/cd1.lst"));
    }
}

// A library whose path the host cannot take whole (PATH_MAX bytes or more,
// or a name of more than NAME_MAX bytes) is refused as too long, not as
// missing: here a real library below a path of more than 4096 bytes, and a
// name of 256 bytes.
TEST(RomlistJob, ALibraryPathTooLongIsRefusedSayingSo)
{
    DriveLibrary library({1}, 1);
    // The deep directory, made one level at a time from the one above.
    std::string deep = library.root;
    int at = open(library.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(at, 0);
    const std::string level(200, 'd');
    while (deep.size() < 4200) {
        ASSERT_EQ(mkdirat(at, level.c_str(), 0755), 0);
        const int next = openat(at, level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(at);
        ASSERT_GE(next, 0);
        at = next;
        deep += "/" + level;
    }
    close(at);
    for (const std::string& path : {deep, library.root + "/" + std::string(256, 'n')}) {
        RunResult run = RunProgram(Job({path}), library.Options());
        EXPECT_EQ(run.status, 97) << run.err;
        EXPECT_EQ(run.err,
                  "romlist-job: cannot enter the library " + path + ": the path is too long\n");
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(PathExists(library.root + "/LISTS/cd1.lst"));
}

// Every relative link of a Markdown file ("[text](target)", not an anchor
// or an address) that names no file beside it.
std::vector<std::string> BrokenLinks(const std::string& file)
{
    const std::string text = ReadBytes(file);
    const std::string dir = file.substr(0, file.rfind('/'));
    std::vector<std::string> broken;
    for (std::size_t at = text.find("]("); at != std::string::npos; at = text.find("](", at + 2)) {
        const std::string target = text.substr(at + 2, text.find(')', at) - at - 2);
        if (target.starts_with("#") || target.find("://") != std::string::npos)
            continue;
        if (!PathExists(dir + "/" + target.substr(0, target.find('#'))))
            broken.push_back(target);
    }
    return broken;
}

// `cmake --install --prefix` with a prefix that sh, cron and systemd each
// split or expand: the installed romlist-job runs the installed romlist,
// the installed crontab line (as cron hands it to sh) runs romlist-job,
// and systemd finds the service's program (systemd-analyze verify, which
// fails on an ExecStart= whose program is not there). systemd runs no
// program whose path holds a quote: the install says so and goes on. The
// installed README's links name files beside it, and a romlist-job whose
// romlist is gone ends with 95 and says so.
TEST(RomlistJob, AnInstallUnderAnUnusualPrefixNamesItsOwnPathsRight)
{
    SKIP_UNDER_EMULATOR("the installed romlist-job runs the installed romlist itself, which is "
                        "built for the emulated machine");
    const std::string systemdAnalyze = FindProgram("systemd-analyze");
    struct Case {
        std::string prefix; // below a scratch directory
        bool systemdRuns;
    };
    const std::vector<Case> cases = {{"pre fix/a b%c$d;e`f", true}, {"it's \"x\"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        TempDir scratch;
        const std::string prefix = scratch / c.prefix;
        RunResult install = InstallUnder(prefix);
        ASSERT_EQ(install.status, 0) << install.out << install.err;
        EXPECT_EQ(install.err.find("the service cannot name") == std::string::npos, c.systemdRuns)
            << install.err;
        const std::string examples = prefix + "/share/doc/romlist/examples";

        DriveLibrary library({1, 2, 1}, 2);
        RunResult job = RunProgram({"/bin/sh", prefix + "/bin/romlist-job"}, library.Options());
        EXPECT_EQ(job.status, 0) << job.err;
        EXPECT_EQ(LogRows(job.err), FinishedRows(2));
        EXPECT_EQ(library.List(1), ListOf({1, 3}));

        DriveLibrary cronLibrary({2, 1}, 2);
        RunResult cron = RunProgram(
            {"/bin/sh", "-c", CrontabCommand(ReadBytes(examples + "/crontab"), cronLibrary.root)},
            cronLibrary.Options());
        EXPECT_EQ(cron.status, 0) << cron.out << cron.err;
        EXPECT_EQ(cron.out, "");
        EXPECT_EQ(LogRows(ReadBytes(cronLibrary.root + "/romlist.log")), FinishedRows(2));
        EXPECT_EQ(cronLibrary.List(1), ListOf({2}));

        if (c.systemdRuns && !systemdAnalyze.empty()) {
            RunResult verify = RunProgram(
                {systemdAnalyze, "verify", "--man=no", examples + "/romlist.service"}, {});
            EXPECT_EQ(verify.status, 0) << verify.err;
        }

        for (const char* doc : {"README.md", "guide.md"}) {
            EXPECT_EQ(BrokenLinks(prefix + "/share/doc/romlist/" + doc),
                      std::vector<std::string> {})
                << doc;
        }

        ASSERT_EQ(unlink((prefix + "/bin/romlist").c_str()), 0);
        RunResult gone = RunProgram({"/bin/sh", prefix + "/bin/romlist-job"}, library.Options());
        EXPECT_EQ(gone.status, 95) << gone.err;
        EXPECT_EQ(gone.err,
                  "romlist-job: cannot start romlist: " + prefix
                      + "/bin/romlist is not there or not executable\n");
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

// The guide's first library: its commands, as given, make an area file of
// nine records (area 1 on no CD, areas 2 and 3 on CD 1, area 4 on CD 2,
// areas 5 to 9 on CD 3) and list them, as the guide says they do.
TEST(Guide, ItsFirstLibraryIsListedAsItSays)
{
    std::vector<std::string> block = GuideBlock("mkdir -p lib/MWORK lib/LISTS");
    ASSERT_EQ(block.size(), 4u) << "doc/guide.md's first library is not four lines";
    std::string script = Replaced(Script(block), "../build/", "BUILD/");
    script = Replaced(script, "build/", "BUILD/");
    for (const char* program : {"romlist", "make_area_file"})
        script
            = Replaced(script, std::string("BUILD/") + program, ShellProgram(BuildPath(program)));
    ASSERT_EQ(script.find("BUILD/"), std::string::npos) << script;
    TempDir dir;
    RunOptions options;
    options.cwd = dir.path;
    RunResult run = RunProgram({"/bin/sh", "-e", "-c", script}, options);
    EXPECT_EQ(run.status, 0) << script << run.err;
    EXPECT_EQ(LogRows(run.err), FinishedRows(3));
    EXPECT_EQ(ReadBytes(dir / "lib/MWORK/FAREA.DAT"), AreaFileBytes({0, 1, 1, 2, 3, 3, 3, 3, 3}));
    EXPECT_EQ(ReadBytes(dir / "lib/LISTS/cd1.lst"), ListOf({2, 3}));
    EXPECT_EQ(ReadBytes(dir / "lib/LISTS/cd2.lst"), ListOf({4}));
    EXPECT_EQ(ReadBytes(dir / "lib/LISTS/cd3.lst"), ListOf({5, 6, 7, 8, 9}));
}

// The example library of the package, laid out and run as the guide says
// with what an install alone puts in place: the lists it names, and none
// for CD 4.
TEST(Guide, ThePackagesExampleLibraryIsListedAsItSays)
{
    SKIP_UNDER_EMULATOR("the installed romlist is built for the emulated machine");
    std::vector<std::string> block = GuideBlock("cp -r /usr/share/doc/romlist/examples/library");
    ASSERT_EQ(block.size(), 2u) << "doc/guide.md gives no run of the package's example library";
    TempDir dir;
    const std::string prefix = dir / "usr";
    RunResult install = InstallUnder(prefix);
    ASSERT_EQ(install.status, 0) << install.err;
    RunOptions options;
    options.cwd = dir.path;
    options.env = {{"PATH", prefix + "/bin:/usr/bin:/bin"}};
    const std::string script
        = Replaced(Script(block), "/usr/share/doc/romlist", prefix + "/share/doc/romlist");
    RunResult run = RunProgram({"/bin/sh", "-e", "-c", script}, options);
    EXPECT_EQ(run.status, 0) << script << run.err;
    EXPECT_EQ(LogRows(run.err), FinishedRows(5));
    EXPECT_EQ(ReadBytes(dir / "lib/LISTS/cd1.lst"), ListOf({3, 5, 11}));
    EXPECT_EQ(ReadBytes(dir / "lib/LISTS/cd2.lst"), ListOf({4, 13}));
    EXPECT_EQ(ReadBytes(dir / "lib/LISTS/cd3.lst"), ListOf({7, 8, 9}));
    EXPECT_FALSE(PathExists(dir / "lib/LISTS/cd4.lst"));
    EXPECT_EQ(ReadBytes(dir / "lib/LISTS/cd5.lst"), ListOf({10, 14}));
}

// The guide's commands for romlist.cfg: its printf writes the three lines
// ended by CR LF, and its sed turns lines ended by LF alone into lines a
// run reads.
TEST(Guide, ItsRomlistCfgCommandsWriteCrLfLines)
{
    std::vector<std::string> printf = GuideBlock("printf 'C:\\\\LIBRARY");
    ASSERT_EQ(printf.size(), 1u) << "doc/guide.md gives no printf for romlist.cfg";
    const std::string guide = SourceText("doc/guide.md");
    const std::size_t sed = guide.find("`sed -i ");
    ASSERT_NE(sed, std::string::npos) << "doc/guide.md gives no sed for romlist.cfg";
    const std::string convert = guide.substr(sed + 1, guide.find('`', sed + 1) - sed - 1);

    TempDir dir;
    RunOptions options;
    options.cwd = dir.path;
    RunResult written = RunProgram({"/bin/sh", "-e", "-c", Script(printf)}, options);
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(ReadBytes(dir / "romlist.cfg"), "C:\\LIBRARY\r\nC:\\LIBRARY\\LISTS\r\n5\r\n");

    DriveLibrary library({1}, 1);
    WriteBytes(library.root + "/romlist.cfg", "C:\nC:\\LISTS\n1\n");
    RunResult converted = RunProgram({"/bin/sh", "-e", "-c", convert}, library.Options());
    EXPECT_EQ(converted.status, 0) << convert << converted.err;
    EXPECT_EQ(ReadBytes(library.root + "/romlist.cfg"), "C:\r\nC:\\LISTS\r\n1\r\n");
    RunResult run = RunProgram({BuildPath("romlist")}, library.Options());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(library.List(1), ListOf({1}));
}

// The failed run the guide shows: the report and the line after it, for a
// library whose list directory is missing, with the library's path for
// /srv/library.
TEST(Guide, AFailedRunEndsAsItShows)
{
    std::vector<std::string> shown = GuideBlock("Error 76 at pgm-ctr: 272");
    ASSERT_EQ(shown.size(), 2u) << "doc/guide.md shows no failed run";
    DriveLibrary library({1}, 1);
    ASSERT_EQ(rmdir((library.root + "/LISTS").c_str()), 0);
    RunResult run = RunProgram({BuildPath("romlist")}, library.Options());
    EXPECT_EQ(run.status, 76) << run.err;
    ASSERT_FALSE(LogRows(run.err).empty());
    EXPECT_EQ(LogRows(run.err).back(), shown[0]);
    EXPECT_EQ(DetailLine(run.err), Replaced(shown[1], "/srv/library", library.root));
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
