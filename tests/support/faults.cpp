#include "faults.h"

#include "emulation.h"
#include "tmux.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

RunOptions Wrapped(const std::vector<std::string>& prefix)
{
    RunOptions options;
    options.prefix = prefix;
    return options;
}

namespace {

// Shown in failures with the line ends visible.
std::string Describe(const std::optional<std::string>& state)
{
    // The text of a present file is quoted, so a file that really holds (absent) still reads
    // differently from no file at all.
    if (!state)
        return "(absent)";
    std::string shown = "\"";
    for (char c : *state) {
        if (c == '\r')
            shown += "\\r";
        else if (c == '\n')
            shown += "\\n";
        else
            shown += c;
    }
    return shown + "\"";
}

// An empty final list means that no file is expected, so it maps to nullopt and not to an empty
// string; EntryState makes the same distinction between an absent and an empty file.
std::optional<std::string> FinalState(const FaultLibrary& library, int cd)
{
    std::string contents = library.FinalList(cd);
    if (contents.empty())
        return std::nullopt;
    return contents;
}

// Only the lists of the CDs 1 to cdCount + 1 may stand in the list directory,
// and only the area file in its directory.
void ExpectNoOtherFiles(const FaultLibrary& library)
{
    // With an error code the iterator of a directory that cannot be opened is simply at its end,
    // so a missing directory counts as holding no unexpected file.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(library.lists, ignored)) {
        std::string name = entry.path().filename().string();
        bool isList = false;
        for (int cd = 1; cd <= library.cdCount + 1; ++cd)
            isList = isList || name == "cd" + std::to_string(cd) + ".lst";
        EXPECT_TRUE(isList) << "unexpected file " << name << " in the list directory";
    }
    for (const auto& entry :
         std::filesystem::directory_iterator(library.data + "/MWORK", ignored)) {
        EXPECT_EQ(entry.path().filename().string(), "FAREA.DAT") << "unexpected file";
    }
}

} // namespace

void ExpectFaultEnd(const FaultLibrary& library, const RunResult& run, const FaultEnd& expected,
                    const std::string& context)
{
    SCOPED_TRACE(context);
    EXPECT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.status, expected.number) << run.err;
    EXPECT_EQ(run.out, "");

    // The progress rows of the CDs reached, the row the report leaves empty
    // below them, and the report.
    std::vector<std::string> rows = LogRows(run.err);
    // Ends this check early when it fails, because the code below indexes the last two rows.
    ASSERT_GE(rows.size(), 2u) << run.err;
    int reached = 0;
    // Counts only an unbroken sequence from CD 1. With rows for CD 1 and CD 2, an empty row and
    // the report, reached is 2 and the size must be 4; a repeated or skipped number stops the
    // count and makes the size check fail.
    while (static_cast<std::size_t>(reached) < rows.size()
           && rows[reached] == "Processing Offline CD # " + std::to_string(reached + 1))
        ++reached;
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(reached) + 2) << run.err;
    EXPECT_EQ(rows[rows.size() - 2], "") << run.err;
    const std::string& report = rows.back();
    int number = 0;
    long location = 0;
    // The module is the part of the location above the low 16 bits: a location of 65541 gives
    // 65541 / 65536 = 1, the area file, and any location from 0 to 65535 gives 0.
    if (ParseReport(report, number, location)) {
        EXPECT_EQ(number, expected.number) << report;
        EXPECT_EQ(location / 65536, expected.module) << report;
    } else {
        ADD_FAILURE() << "no report row: " << run.err;
    }
    EXPECT_TRUE(DetailLine(run.err).starts_with("romlist: ")) << "no detail line: " << run.err;
    if (expected.cdInProgress >= 0) {
        EXPECT_EQ(reached, expected.cdInProgress) << run.err;
    }

    // The loop goes one past the count so that a list written for a CD that was not asked for is
    // noticed. The fixture's before must therefore have an entry for cdCount + 1, since at()
    // throws without one. With reached at 0 no CD is in progress, and every list must be as it
    // was.
    for (int cd = 1; cd <= library.cdCount + 1; ++cd) {
        std::optional<std::string> state = EntryState(library.List(cd));
        const std::optional<std::string>& earlier = library.before.at(cd);
        if (cd < reached) {
            EXPECT_EQ(Describe(state), Describe(FinalState(library, cd))) << "finished cd " << cd;
        } else if (cd > reached) {
            EXPECT_EQ(Describe(state), Describe(earlier)) << "later cd " << cd;
        } else if (expected.inProgress) {
            // The marker noList stands for an absent file, so it becomes nullopt before the
            // comparison; Describe then shows both sides in the same form.
            std::optional<std::string> wanted = expected.inProgress;
            if (*wanted == noList)
                wanted.reset();
            EXPECT_EQ(Describe(state), Describe(wanted)) << "cd in progress " << cd;
        } else {
            // Without an exact expectation several states are accepted: the earlier one, an empty
            // file, and each prefix that ends after a write of CR LF. For the writes "A", CR LF,
            // "B", CR LF these prefixes are "A" CR LF and "A" CR LF "B" CR LF, while a bare "A"
            // fails. An absent file never equals the empty string, so it passes only if the list
            // was absent before.
            bool allowed = state == earlier;
            std::string handedOver;
            allowed = allowed || state == handedOver;
            // Whole lines only: a piece of a line is cut away at the end.
            for (const std::string& text : library.ListWrites(cd)) {
                handedOver += text;
                if (text == "\r\n")
                    allowed = allowed || state == handedOver;
            }
            EXPECT_TRUE(allowed) << "cd in progress " << cd << " holds " << Describe(state)
                                 << "; before the run " << Describe(earlier) << ", whole "
                                 << Describe(FinalState(library, cd));
        }
    }
    EXPECT_EQ(Describe(EntryState(library.areaFile)), Describe(library.areaBefore))
        << "the area file";
    ExpectNoOtherFiles(library);
}

// Uses only EXPECT checks, so one wrong list does not hide the state of the others.
void ExpectFinished(const FaultLibrary& library, const RunResult& run, const std::string& context)
{
    SCOPED_TRACE(context);
    EXPECT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(LogRows(run.err), FinishedRows(library.cdCount));
    for (int cd = 1; cd <= library.cdCount; ++cd) {
        EXPECT_EQ(Describe(EntryState(library.List(cd))), Describe(FinalState(library, cd)))
            << "cd " << cd;
    }
    // The CD just above the count must not have been touched; a run that goes one CD too far shows
    // up here.
    EXPECT_EQ(Describe(EntryState(library.List(library.cdCount + 1))),
              Describe(library.before.at(library.cdCount + 1)))
        << "the list above the count";
    EXPECT_EQ(Describe(EntryState(library.areaFile)), Describe(library.areaBefore))
        << "the area file";
    ExpectNoOtherFiles(library);
}

bool StraceUsable(std::string& why)
{
    // The static is initialised by the first call only, so the probe runs once per test process
    // and later calls reuse its text. An empty text means usable, and why is overwritten in both
    // cases.
    static const std::string problem = [] {
        std::string strace = FindProgram("strace");
        if (strace.empty())
            return std::string("strace is not installed");
        // The probe carries an injection as well, so an strace that does not accept the inject
        // expression is found here and not in the middle of a test.
        RunResult probe
            = RunProgram({FindProgram("true")}, Wrapped(StracePrefix({}, {"getppid:error=EPERM"})));
        if (probe.status != 0)
            return "strace cannot trace here (ptrace refused?): " + probe.err;
        return std::string();
    }();
    why = problem;
    return problem.empty();
}

// For the path /a and the injection openat:error=EIO the words end in -P /a -e
// inject=openat:error=EIO --. The trace goes to traceFile through -o, which keeps it out of the
// standard error that the row checks read.
std::vector<std::string> StracePrefix(const std::vector<std::string>& paths,
                                      const std::vector<std::string>& injections,
                                      const std::string& traceFile)
{
    // Quiet, and about relative names of -P too: the report goes to the same
    // standard error as romlist's rows.
    std::vector<std::string> prefix
        = {FindProgram("strace"), "-f", "--quiet=attach,personality,exit,path-resolution", "-o",
           traceFile};
    for (const std::string& path : paths) {
        prefix.push_back("-P");
        prefix.push_back(path);
    }
    for (const std::string& injection : injections) {
        prefix.push_back("-e");
        prefix.push_back("inject=" + injection);
    }
    // Ends strace's own options; the words that StartProgram appends after the prefix are the
    // command to trace.
    prefix.push_back("--");
    return prefix;
}

// Relies on strace marking a call whose result it replaced with (INJECTED). A trace file that was
// never made gives an empty list, not the exception of ReadBytes.
std::vector<std::string> InjectedCalls(const std::string& traceFile)
{
    std::vector<std::string> calls;
    if (!PathExists(traceFile))
        return calls;
    for (const std::string& line : LogRows(ReadBytes(traceFile))) {
        if (line.find("(INJECTED)") != std::string::npos)
            calls.push_back(line);
    }
    return calls;
}

// The second "sh" becomes $0 of the script and dir becomes $1; after the shift, "$@" is the
// command appended behind the prefix. It takes two mounts because the bind itself does not apply
// the read-only flag; the remount does. Private propagation keeps both out of the host's view. If
// a mount fails, the && chain ends with its status and the command is not run; otherwise exec puts
// the command in the shell's place, so its exit status and signals are seen directly.
std::vector<std::string> ReadOnlyMountPrefix(const std::string& dir)
{
    // NOLINTBEGIN(bugprone-suspicious-missing-comma): the script is one string, split for width
    return {FindProgram("unshare"),
            "-m",
            "--propagation",
            "private",
            "--",
            FindProgram("sh"),
            "-c",
            "d=$1; shift; mount --bind \"$d\" \"$d\" && mount -o remount,bind,ro \"$d\" \"$d\" "
            "&& exec \"$@\"",
            "sh",
            dir};
    // NOLINTEND(bugprone-suspicious-missing-comma)
}

bool ReadOnlyMountUsable(std::string& why)
{
    static const std::string problem = [] {
        if (FindProgram("unshare").empty() || FindProgram("mount").empty())
            return std::string("unshare or mount is not installed");
        TempDir probe;
        RunResult mounted
            = RunProgram({FindProgram("true")}, Wrapped(ReadOnlyMountPrefix(probe.path)));
        if (mounted.status != 0)
            return "no private read-only bind mount here: " + mounted.err;
        // A mount that reports success is not proof enough: a touch inside the directory has to
        // fail and must leave no file behind.
        RunResult written = RunProgram({FindProgram("touch"), probe / "probe"},
                                       Wrapped(ReadOnlyMountPrefix(probe.path)));
        if (written.status == 0 || PathExists(probe / "probe"))
            return std::string("the bind mount was not read-only");
        return std::string();
    }();
    why = problem;
    return problem.empty();
}

// Both the user and the group become the same number, and --clear-groups drops the supplementary
// groups, through which a process started by root could still have access.
std::vector<std::string> UnprivilegedPrefix()
{
    std::string id = std::to_string(unprivilegedUser);
    return {FindProgram("setpriv"), "--reuid=" + id, "--regid=" + id, "--clear-groups"};
}

namespace {

// romlist, and romlist-job, which starts the copy beside it: the build's
// names the build's romlist on its line "romlist=...". "" once staged, or
// what failed.
std::string Stage(const std::string& dir)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const std::string romlist = dir + "/romlist";
    fs::copy_file(BuildPath("romlist"), romlist, error);
    if (error)
        return "cannot copy " + BuildPath("romlist") + " to " + dir + ": " + error.message();
    fs::permissions(romlist, fs::perms(0755), error);
    const std::string script = ReadBytes(BuildPath("romlist-job"));
    const std::string::size_type line = script.find("\nromlist=");
    if (line == std::string::npos)
        return BuildPath("romlist-job") + " has no line romlist=... to point at the copy";
    const std::string::size_type end = script.find('\n', line + 1);
    WriteBytes(dir + "/romlist-job",
               script.substr(0, line + 1) + "romlist=" + ShellQuote(romlist) + script.substr(end));
    fs::permissions(dir + "/romlist-job", fs::perms(0755), error);
    return error ? "cannot make " + dir + "/romlist-job executable: " + error.message()
                 : std::string();
}

// The copies of the build's programs that the unprivileged user runs: the
// user may not reach the build directory (a checkout under /root, or under
// a directory of mktemp -d, lies behind a directory of mode 0700). Made
// once in a test process, in a directory of mode 0755 under /tmp, and
// removed at the process's end, not at the end of a child forked from it.
struct StagedPrograms {
    std::string dir; // empty when none could be made
    std::string problem;
    pid_t owner = getpid();
    StagedPrograms()
    {
        std::string pattern = "/tmp/romlist-user-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            problem = "mkdtemp failed for " + pattern;
            return;
        }
        dir = pattern;
        problem = chmod(dir.c_str(), 0755) == 0 ? Stage(dir) : "cannot give " + dir + " mode 0755";
    }
    StagedPrograms(const StagedPrograms&) = delete;
    StagedPrograms& operator=(const StagedPrograms&) = delete;
    ~StagedPrograms()
    {
        if (!dir.empty() && getpid() == owner)
            RemoveScratch(dir);
    }
};

const StagedPrograms& Staged()
{
    static const StagedPrograms staged;
    return staged;
}

} // namespace

std::string UnprivilegedBuildPath(const std::string& program)
{
    const StagedPrograms& staged = Staged();
    if (!staged.problem.empty()) {
        ADD_FAILURE() << "the programs for user " << unprivilegedUser
                      << " are not staged: " << staged.problem;
        return BuildPath(program);
    }
    return staged.dir + "/" + program;
}

bool UnprivilegedUsable(std::string& why)
{
    static const std::string problem = [] {
        if (geteuid() != 0)
            return std::string("not root: cannot change to another user");
        if (FindProgram("setpriv").empty())
            return std::string("setpriv is not installed");
        if (!Staged().problem.empty())
            return "the build's programs cannot be staged for user "
                + std::to_string(unprivilegedUser) + ": " + Staged().problem;
        // The user must reach the staged binary and a test directory:
        // without romlist.cfg the run ends with 53.
        TempDir probe;
        chmod(probe.path.c_str(), 0755);
        RunResult run = RunRomlistUnprivileged(probe.path);
        if (run.status != 53)
            return "romlist does not run as user " + std::to_string(unprivilegedUser)
                + " in a test directory here (status " + std::to_string(run.status)
                + "): " + run.err;
        return std::string();
    }();
    why = problem;
    return problem.empty();
}

StartedProgram StartRomlistUnprivileged(const std::string& dir,
                                        const std::vector<std::string>& wrapper)
{
    RunOptions options = Wrapped(wrapper);
    const std::vector<std::string> user = UnprivilegedPrefix();
    options.prefix.insert(options.prefix.end(), user.begin(), user.end());
    options.cwd = dir;
    return StartProgram(Emulated({UnprivilegedBuildPath("romlist")}), options);
}

RunResult RunRomlistUnprivileged(const std::string& dir, const std::vector<std::string>& wrapper)
{
    StartedProgram started = StartRomlistUnprivileged(dir, wrapper);
    return FinishRun(started);
}

// Returns while the program is still running; the caller has to end it with FinishRun or KillRun,
// which also reap it.
StartedProgram StartRomlist(const std::string& dir, const std::vector<std::string>& prefix)
{
    RunOptions options = Wrapped(prefix);
    options.cwd = dir;
    return StartProgram({BuildPath("romlist")}, options);
}

// The row must fill a whole line, either at the very start or between two line ends, so a search
// for "Processing Offline CD # 1" does not stop at "Processing Offline CD # 10".
bool ReadUntilRow(StartedProgram& run, const std::string& row)
{
    const Deadline until = DeadlineIn(stepDeadlineMs);
    for (;;) {
        // The text already read is searched before the descriptor is looked at, so a row that came
        // together with others, or just before the pipe closed, is still found.
        const std::string& err = run.result.err;
        if (err.compare(0, row.size() + 1, row + "\n") == 0
            || err.find("\n" + row + "\n") != std::string::npos)
            return true;
        if (run.errFd < 0)
            return false;
        // ReadSome can also return false with time left, after a failed poll; only a passed
        // deadline is reported as a missing row, and otherwise the loop tries again.
        if (!ReadSome(run, until) && Passed(until)) {
            ADD_FAILURE() << "no row \"" << row << "\" within " << stepDeadlineMs / 1000
                          << " s from " << run.command << "; standard error so far:\n"
                          << err;
            return false;
        }
    }
}

// SIGKILL also ends a process that is stopped, so this works on a held run. FinishRun sets the pid
// to -1, which makes a second call do nothing.
void KillRun(StartedProgram& run)
{
    if (run.pid <= 0)
        return;
    kill(run.pid, SIGKILL);
    FinishRun(run);
}

std::vector<std::string> HoldPrefix(const std::string& path, const std::string& traceFile)
{
    return HoldPrefixAt(path, "openat", 1, traceFile);
}

// With the call pwrite64 and when 3 the injection is pwrite64:signal=SIGSTOP:when=3, so the first
// two matching calls pass undisturbed.
std::vector<std::string> HoldPrefixAt(const std::string& path, const std::string& call, int when,
                                      const std::string& traceFile)
{
    std::vector<std::string> prefix
        = StracePrefix({path}, {call + ":signal=SIGSTOP:when=" + std::to_string(when)}, traceFile);
    // Inserted right behind the program name, since it must stand before the "--" that closes
    // strace's options.
    prefix.insert(prefix.begin() + 1, "-D");
    return prefix;
}

bool HoldUsable(std::string& why)
{
    // The plain probe comes first: its reason is the more basic one, and the static below is not
    // initialised until strace itself works.
    if (!StraceUsable(why))
        return false;
    static const std::string problem = [] {
        // As a grandchild, strace traces a process that is not its own
        // child, which a ptrace policy may refuse where the plain form runs.
        RunResult probe = RunProgram(
            {FindProgram("true")}, Wrapped(HoldPrefix("/nonexistent/romlist-probe", "/dev/null")));
        if (probe.status != 0)
            return "strace cannot trace from a grandchild here: " + probe.err;
        return std::string();
    }();
    why = problem;
    return problem.empty();
}

// A process that is gone makes ReadBytes throw, which becomes 0 here; a zombie still has its entry
// and gives 'Z'.
char ProcessState(pid_t pid)
{
    std::string stat;
    try {
        stat = ReadBytes("/proc/" + std::to_string(pid) + "/stat");
    } catch (const std::runtime_error&) {
        return 0;
    }
    // After the name in parentheses, which may hold anything.
    std::size_t end = stat.rfind(") ");
    // The search from the end skips any ") " inside the name: for "12 (a) b) S 1" the match is the
    // one before S, and the letter stands two characters on.
    return end == std::string::npos || end + 2 >= stat.size() ? '\0' : stat[end + 2];
}

namespace {

// Whether strace traced the process's stop: its line "pid --- stopped by
// SIGSTOP ---", the pid padded to a column.
bool TracedStop(pid_t pid, const std::string& traceFile)
{
    if (!PathExists(traceFile))
        return false;
    const std::string id = std::to_string(pid);
    for (const std::string& line : LogRows(ReadBytes(traceFile))) {
        // The search starts behind the pid's digits, so any width of padding is accepted. The test
        // for the id followed by a space keeps pid 12 from matching a line of pid 123.
        std::size_t rest = line.find_first_not_of(' ', id.size());
        if (line.starts_with(id + " ") && rest != std::string::npos
            && line.substr(rest) == "--- stopped by SIGSTOP ---")
            return true;
    }
    return false;
}

// Whether strace traced the stop of every thread of the process. The
// program has one; an emulator running it has threads of its own, and a
// SIGCONT sent before each of them has stopped would be lost on the ones
// still to stop.
bool EveryThreadStopped(pid_t pid, const std::string& traceFile)
{
    std::error_code error;
    // The task directory has one entry per thread, named by its thread id, which is also the id
    // strace writes in front of the line. If it cannot be opened, the process is gone and cannot
    // be held.
    std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", error);
    if (error)
        return false;
    for (const std::filesystem::directory_entry& task : tasks) {
        if (!TracedStop(static_cast<pid_t>(std::stol(task.path().filename())), traceFile))
            return false;
    }
    return true;
}

} // namespace

bool WaitHeld(pid_t pid, const std::string& traceFile)
{
    // A traced process shows 't' at every call strace looks at; only strace's
    // own line tells the stop from those.
    // Ten seconds: only a broken run waits that long.
    for (const Deadline until = DeadlineIn(10'000); !Passed(until);) {
        char state = ProcessState(pid);
        // Gone, zombie or dead: no stop can come any more, so waiting on would only cost the whole
        // ten seconds.
        if (state == 0 || state == 'Z' || state == 'X')
            return false;
        if ((state == 't' || state == 'T') && EveryThreadStopped(pid, traceFile))
            return true;
        timespec pause {0, 1'000'000};
        nanosleep(&pause, nullptr);
    }
    return false;
}

bool WaitInSystemCall(pid_t pid, long number)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/syscall";
    // Ten seconds: only a broken run waits that long.
    for (const Deadline until = DeadlineIn(10'000); !Passed(until);) {
        // Opened anew on each pass to get the current state. The file begins with the call number
        // while the process is blocked in a call; for a running process it holds the word
        // "running", on which the extraction into a long fails, and the loop goes on.
        std::ifstream file(path);
        long current = -1;
        if (file >> current && current == number)
            return true;
        timespec pause {0, 1'000'000};
        nanosleep(&pause, nullptr);
    }
    return false;
}

std::string DescribeHold(pid_t pid, const std::string& traceFile)
{
    char state = ProcessState(pid);
    // A state of 0 is spelled out, as it would otherwise put a NUL byte into the message.
    return "process " + std::to_string(pid) + " in state "
        + (state == 0 ? std::string("(none)") : std::string(1, state)) + ", traced:\n"
        + (PathExists(traceFile) ? ReadBytes(traceFile) : "(no trace)");
}

// Call it after WaitHeld has returned true: a SIGCONT that arrives before the stop has nothing to
// continue, and the process would then stop with nobody to release it.
void ReleaseHeld(pid_t pid)
{
    // Never -1: that would continue every process.
    if (pid > 0)
        kill(pid, SIGCONT);
}
