// romlist-job.exe of the Windows build (scripts/windows-test) under Wine,
// as the POSIX romlist-job is tried: a good run and a failed one with the
// row log appended to the log it opens, its own failures with their
// statuses and lines, a log it cannot open, and the library's lock met by
// another run of romlist-job (from the Task Scheduler's action, then from a
// console) and by programs that are no run of it (share_holder.exe locking
// the lock file or holding it without sharing). A run is held open by
// held_romlist.exe standing in for romlist.exe beside a copy of
// romlist-job.exe (tests/windows_drivers/). Skips, with the reason, where
// Wine or the Windows build is missing.

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deadline.h"
#include "documents.h"
#include "faults.h"
#include "harness.h"
#include "library.h"
#include "programs.h"
#include "rows.h"
#include "tmux.h"
#include "wine.h"

namespace {

std::string JobExe()
{
    return WindowsBuildDir() + "/romlist-job.exe";
}

// The Windows path of a host path under Wine, whose drive Z: is the root.
std::string WinePath(std::string path)
{
    for (char& c : path) {
        if (c == '/')
            c = '\\';
    }
    return "Z:" + path;
}

// romlist-job.exe (of the build, unless another is named) with the words,
// from the root directory, so that only the library it is given counts.
RunResult RunJob(const std::vector<std::string>& words, const std::string& job = JobExe(),
                 const std::vector<std::pair<std::string, std::string>>& env = {})
{
    std::vector<std::string> argv {"wine", job};
    argv.insert(argv.end(), words.begin(), words.end());
    RunOptions options = WineOptions("/");
    options.env.insert(options.env.end(), env.begin(), env.end());
    return RunProgram(argv, options);
}

// The library's romlist.cfg as a DOS library's: drive C: for its directory.
void NameDriveC(Library& library)
{
    WriteBytes(library.root + "/romlist.cfg",
               "C:\\DATA\r\nC:\\LISTS\r\n" + std::to_string(library.cdCount) + "\r\n");
}

std::string LastLine(const std::string& err)
{
    const std::vector<std::string> lines = LogRows(err);
    return lines.empty() ? std::string() : lines.back();
}

// A folder of its own holding a copy of romlist-job.exe and, as romlist.exe
// beside it, held_romlist.exe: its runs stay open until Release().
struct HeldKit {
    TempDir dir;
    std::string job = dir.path + "/romlist-job.exe";

    HeldKit()
    {
        std::filesystem::copy_file(JobExe(), job);
        std::filesystem::copy_file(WindowsBuildDir() + "/held_romlist.exe",
                                   dir.path + "/romlist.exe");
    }
};

// Waits for the held run in the library to have started; the pid of the
// romlist-job.exe that started it, or 0.
unsigned long HeldStarted(const std::string& library)
{
    const std::string started = library + "/held.started";
    if (!WaitUntil([&] { return PathExists(started); }, runDeadlineMs))
        return 0;
    return std::stoul(ReadBytes(started));
}

void Release(const std::string& library)
{
    WriteBytes(library + "/held.release", "");
}

// The user a Windows program of this prefix runs as, as cmd names it.
std::string WineUser()
{
    const RunResult run
        = RunProgram({"wine", "cmd", "/c", "echo %USERDOMAIN%\\%USERNAME%"}, WineOptions("/"));
    std::string user = run.out;
    while (!user.empty() && (user.back() == '\n' || user.back() == '\r'))
        user.pop_back();
    return user;
}

TEST(WindowsJob, AGoodRunListsTheLibraryAndAppendsItsRowsToTheLog)
{
    SKIP_UNLESS(WineUsable);
    Library library({1, 2, 0, 1, 3, 2}, 4, {{4, "5\r\n"}});
    NameDriveC(library);
    WriteBytes(library.root + "/romlist.log", "an earlier run\n");
    // The log and the drive's directory are taken in the library.
    const std::vector<std::string> words
        = {"--log", "romlist.log", "--drive", "C=.", WinePath(library.root)};
    for (int run = 1; run <= 2; ++run) {
        const RunResult job = RunJob(words);
        EXPECT_EQ(job.status, 0) << run << ": " << job.err;
        EXPECT_EQ(job.err, "") << run;
        EXPECT_EQ(job.out, "") << run;
    }
    for (int cd = 1; cd <= 3; ++cd)
        EXPECT_EQ(ReadBytes(library.List(cd)), library.FinalList(cd)) << cd;
    EXPECT_FALSE(PathExists(library.List(4)));
    std::vector<std::string> expected = {"an earlier run"};
    for (int run = 1; run <= 2; ++run) {
        const std::vector<std::string> rows = FinishedRows(4);
        expected.insert(expected.end(), rows.begin(), rows.end());
    }
    EXPECT_EQ(LogRows(ReadBytes(library.root + "/romlist.log")), expected);

    // Without --log the rows are on its own standard error, and romlist
    // has its environment (the drive here).
    std::filesystem::remove(library.List(1));
    const RunResult plain
        = RunJob({WinePath(library.root)}, JobExe(), {{"ROMLIST_DRIVE_C", WinePath(library.root)}});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(LogRows(plain.err), FinishedRows(4));
    EXPECT_EQ(ReadBytes(library.List(1)), library.FinalList(1));
}

// A failed run: romlist's own status handed on, its report and the line
// after it in the log.
TEST(WindowsJob, AFailedRunHandsOnRomlistsStatusWithTheReportInTheLog)
{
    SKIP_UNLESS(WineUsable);
    Library library({1, 2}, 2);
    NameDriveC(library);
    std::filesystem::remove(library.lists);
    const RunResult job
        = RunJob({"--log", "romlist.log", "--drive", "C=.", WinePath(library.root)});
    EXPECT_EQ(job.status, 76) << job.err;
    EXPECT_EQ(job.err, "");
    const std::string log = ReadBytes(library.root + "/romlist.log");
    int number = 0;
    long location = 0;
    ASSERT_TRUE(ParseReport(LastLine(log), number, location)) << log;
    EXPECT_EQ(number, 76);
    EXPECT_EQ(location, 272);
    EXPECT_NE(DetailLine(log).find("cd1.lst"), std::string::npos) << log;

    // An invalid romlist.cfg is romlist's 1, not a status of the wrapper's.
    WriteBytes(library.root + "/romlist.cfg", "C:\\DATA\r\nC:\\LISTS\r\n0\r\n");
    EXPECT_EQ(RunJob({"--drive", "C=.", WinePath(library.root)}).status, 1);
}

// Its own failures: each status one that its page lists, the POSIX
// romlist-job's own, with one line that says what failed, and romlist
// never started.
TEST(WindowsJob, ItsOwnFailuresEndWithTheStatusesOfRomlistJobAndSayWhatFailed)
{
    SKIP_UNLESS(WineUsable);
    const std::set<int> own = ListedNumbers("romlist-job-windows.1");
    EXPECT_EQ(own, (std::set<int> {95, 96, 97, 98, 99}));
    EXPECT_EQ(own, ListedNumbers("romlist-job.1"));
    TempDir alone;
    const std::string lonelyJob = alone.path + "/romlist-job.exe";
    std::filesystem::copy_file(JobExe(), lonelyJob);
    struct Case {
        const char* name;
        std::vector<std::string> words; // ROOT is the library, as Windows names it
        int status;
        std::string line; // the start of the last line on standard error
        std::string job = JobExe();
    };
    const std::vector<Case> cases = {
        {"two libraries", {"ROOT", "ROOT"}, 98, "romlist-job: one library at most"},
        {"an unknown option", {"-x"}, 98, "romlist-job: no option -x "},
        {"--log without its file", {"ROOT", "--log"}, 98, "romlist-job: --log names no file"},
        {"two logs", {"--log", "a", "--log", "b", "ROOT"}, 98, "romlist-job: one log at most"},
        {"a drive that is no letter", {"--drive", "1=D", "ROOT"}, 98, "romlist-job: --drive 1=D: "},
        {"a drive of no directory", {"--drive", "C=", "ROOT"}, 98, "romlist-job: --drive C=: "},
        {"a drive without =", {"--drive", "C:D", "ROOT"}, 98, "romlist-job: --drive C:D: "},
        {"a missing library",
         {"ROOT\\none"},
         97,
         "romlist-job: cannot enter the library ROOT\\none: no such directory"},
        {"a file for a library",
         {"ROOT\\romlist.cfg"},
         97,
         "romlist-job: cannot enter the library ROOT\\romlist.cfg: not a directory"},
        {"a log in a missing directory",
         {"--log", "gone\\romlist.log", "ROOT"},
         95,
         "romlist-job: cannot open the log gone\\romlist.log: "},
        {"no romlist.exe beside it",
         {"ROOT"},
         95,
         "romlist-job: cannot start romlist: " + WinePath(alone.path)
             + "\\romlist.exe is not there",
         lonelyJob},
    };
    for (const Case& c : cases) {
        Library library({1}, 1);
        std::vector<std::string> words;
        for (const std::string& word : c.words)
            words.push_back(Replaced(word, "ROOT", WinePath(library.root)));
        const RunResult run = RunJob(words, c.job);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        EXPECT_TRUE(own.contains(run.status)) << c.name;
        EXPECT_TRUE(LastLine(run.err).starts_with(Replaced(c.line, "ROOT", WinePath(library.root))))
            << c.name << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_FALSE(PathExists(library.List(1))) << c.name;
        EXPECT_FALSE(PathExists(library.root + "/gone")) << c.name;
    }
}

TEST(WindowsJob, HelpPrintsTheUsageAndRunsNothing)
{
    SKIP_UNLESS(WineUsable);
    Library library({1}, 1);
    const RunResult run = RunJob({"--help"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with("usage: romlist-job [--log FILE] [--drive X=DIR]... [--] "
                                    "[LIBRARY]\n"))
        << run.out;
    EXPECT_NE(run.out.find("status 99"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
}

// Another program holds the log without sharing (share_holder.exe, as an
// editor or a backup might): 95, romlist never started, nothing written,
// the log as it was.
TEST(WindowsJob, ALogHeldWithoutSharingIsNotStartedOn)
{
    SKIP_UNLESS(WineUsable);
    Library library({1, 2}, 2);
    NameDriveC(library);
    WriteBytes(library.root + "/romlist.log", "an earlier run\r\n");
    const RunResult run
        = RunProgram({"wine", WindowsBuildDir() + "/share_holder.exe", "none",
                      WinePath(library.root + "/romlist.log"), WinePath(JobExe()), "--log",
                      "romlist.log", "--drive", "C=.", WinePath(library.root)},
                     WineOptions(library.root));
    EXPECT_EQ(run.status, 95) << run.err;
    EXPECT_TRUE(LastLine(run.err).starts_with("romlist-job: cannot open the log romlist.log: "))
        << run.err;
    EXPECT_EQ(ReadBytes(library.root + "/romlist.log"), "an earlier run\r\n");
    EXPECT_FALSE(PathExists(library.List(1)));
    EXPECT_FALSE(PathExists(library.List(2)));
}

// A run of the task (its action as the Task Scheduler starts it) holds the
// library; a second run, started directly and then from a console, through
// another spelling of the library, is skipped and names the run it met;
// another library runs meanwhile; the held run then ends as a run does,
// and the lock goes with it.
TEST(WindowsJob, ASecondRunWhileTheTasksRunHoldsTheLibraryIsSkippedAndNamesIt)
{
    SKIP_UNLESS(WineUsable);
    HeldKit kit;
    Library library({1, 2}, 2);
    NameDriveC(library);
    const std::string xml = Replaced(Replaced(SourceText("examples/windows/romlist-task.xml"),
                                              "C:\\Program Files\\romlist", WinePath(kit.dir.path)),
                                     "D:\\Library", WinePath(library.root));
    ASSERT_NE(xml.find(WinePath(kit.job)), std::string::npos) << xml;
    WriteBytes(library.root + "/task.xml", xml);
    StartedProgram task = StartProgram(
        {"wine", WindowsBuildDir() + "/task_action.exe", WinePath(library.root + "/task.xml")},
        WineOptions("/"));
    const unsigned long holder = HeldStarted(library.root);
    ASSERT_NE(holder, 0u) << "the task's run did not start";

    TempDir other;
    const std::string spelling = other.path + "/library";
    std::filesystem::create_directory_symlink(library.root, spelling);
    const std::string skipLine = "romlist-job: skipped: another run of romlist in "
        + WinePath(spelling) + " holds its lock (pid " + std::to_string(holder) + ", user "
        + WineUser() + ")\n";
    const RunResult second = RunJob({"--log", "romlist.log", WinePath(spelling)}, kit.job);
    EXPECT_EQ(second.status, 99) << second.err;
    EXPECT_EQ(second.err, skipLine);

    if (!TmuxPath().empty()) {
        // From a console: wine started on a terminal has one.
        TmuxPane pane(100, 30);
        std::string line;
        for (const auto& [name, value] : WineEnvironment())
            line += name + "=" + ShellQuote(value) + " ";
        line += ShellQuote(FindProgram("wine")) + " " + ShellQuote(kit.job) + " --log romlist.log "
            + ShellQuote(WinePath(spelling)) + " 2>" + ShellQuote(other.path + "/console.err")
            + "; echo $? >" + ShellQuote(other.path + "/console.status");
        pane.Command(line);
        ASSERT_TRUE(
            WaitUntil([&] { return PathExists(other.path + "/console.status"); }, runDeadlineMs))
            << "the console's run did not end";
        EXPECT_EQ(ReadBytes(other.path + "/console.status"), "99\n");
        EXPECT_EQ(ReadBytes(other.path + "/console.err"), skipLine);
    }

    // Two libraries never wait for each other.
    Library another({1}, 1);
    EXPECT_EQ(RunJob({WinePath(another.root)}).status, 0);
    EXPECT_EQ(ReadBytes(another.List(1)), "1\r\n");

    // The skipped runs wrote nothing to the log of the run they met.
    EXPECT_EQ(ReadBytes(library.root + "/romlist.log"), "");
    Release(library.root);
    const RunResult first = FinishRun(task);
    EXPECT_EQ(first.status, 0) << first.err;
    const RunResult after = RunJob({WinePath(library.root)}, kit.job);
    EXPECT_EQ(after.status, 0) << after.err;
}

// A lock that is no run of romlist-job: a program that locks the file and
// writes a note naming itself, or no note, or one naming a pid long gone;
// one that holds the file open without sharing; a directory in its place.
// Each is 96, never the skip, and never waited for; once the holder has
// gone, the library runs.
TEST(WindowsJob, ALockHeldByAnythingButARunOfRomlistJobIsNoLockAndNoSkip)
{
    SKIP_UNLESS(WineUsable);
    struct Case {
        const char* name;
        std::string holder; // a driver of tests/windows_drivers/, or empty
        std::string mode;
        std::string noteBefore; // the lock file's text before the holder starts
        std::string why;        // in the line, after "cannot lock the library DIR: "
    };
    const std::vector<Case> cases = {
        {"a program whose note names itself", "share_holder.exe", "lock-noted", "",
         "share_holder.exe)"},
        {"a program that writes no note", "share_holder.exe", "lock", "",
         "is held by a program that is no run of romlist-job (it names no holder)"},
        {"a program that leaves an old note", "share_holder.exe", "lock",
         "4000000 133000000000000000 someone\r\n", "(it names pid 4000000, which is not running)"},
        {"a program that holds it open without sharing", "share_holder.exe", "none", "",
         "is held open by another program, without sharing"},
        {"a directory in its place", "", "", "", "cannot make or open its lock file"},
    };
    for (const Case& c : cases) {
        Library library({1, 2}, 2);
        const std::string lockFile = library.root + "/romlist-job.lock";
        if (c.holder.empty())
            MakeDirectory(lockFile);
        else
            WriteBytes(lockFile, c.noteBefore);
        std::vector<std::string> argv = {"wine"};
        if (!c.holder.empty())
            argv.insert(argv.end(),
                        {WindowsBuildDir() + "/" + c.holder, c.mode, WinePath(lockFile)});
        argv.insert(argv.end(), {WinePath(JobExe()), WinePath(library.root)});
        if (c.holder.empty())
            argv[1] = JobExe();
        const RunResult run = RunProgram(argv, WineOptions(library.root));
        EXPECT_EQ(run.status, 96) << c.name << ": " << run.err;
        const std::string line = LastLine(run.err);
        EXPECT_TRUE(line.starts_with("romlist-job: cannot lock the library "
                                     + WinePath(library.root) + ": "))
            << c.name << ": " << run.err;
        EXPECT_NE(line.find(c.why), std::string::npos) << c.name << ": " << run.err;
        EXPECT_FALSE(PathExists(library.List(1))) << c.name;
        if (!c.holder.empty()) {
            const RunResult after = RunJob({WinePath(library.root)});
            EXPECT_EQ(after.status, 0) << c.name << ": " << after.err;
            EXPECT_EQ(ReadBytes(library.List(1)), "1\r\n") << c.name;
        }
    }
}

} // namespace
