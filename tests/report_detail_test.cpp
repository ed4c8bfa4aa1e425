// The line after a report, end to end: for a failure at each step of the
// run, "romlist: STEP: HOST-PATH: HOST-ERROR" with the path the run used and
// the host's own text of the error, or what was wrong where no host call
// failed; bytes of a name that are no printable ASCII escaped. And the two
// command lines that touch nothing: --help and --version.

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "emulation.h"
#include "faults.h"
#include "tmux.h"
#include "tree.h"

namespace {

std::string HostText(int error)
{
    return std::strerror(error);
}

struct Case {
    const char* name;
    std::function<void(FaultLibrary&)> lay;
    std::vector<std::string> injections; // strace's, on the paths the case names
    std::function<std::vector<std::string>(const FaultLibrary&)> tracedPaths;
    int status;
    std::function<std::string(const FaultLibrary&)> detail;
};

std::string Detail(const std::string& step, const std::string& path, const std::string& what)
{
    return "romlist: " + step + ": " + (path.empty() ? "" : path + ": ") + what;
}

void Config(const FaultLibrary& l, const std::string& bytes)
{
    WriteBytes(l.root + "/romlist.cfg", bytes);
}

std::vector<std::string> AreaFilePath(const FaultLibrary& l)
{
    return {l.areaFile};
}

void RunCase(const Case& c)
{
    SCOPED_TRACE(c.name);
    // Areas 1 and 2 on CD 1, none on CD 2: its list is deleted.
    FaultLibrary library({1, 1}, 2, {{2, "old two\r\n"}});
    c.lay(library);
    RunOptions options;
    if (!c.injections.empty())
        options = Wrapped(StracePrefix(c.tracedPaths(library), c.injections));
    RunResult run = RunRomlist(library.root, options);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(DetailLine(run.err), c.detail(library)) << run.err;
    // The line is the last one, after the report row, and nothing follows.
    EXPECT_TRUE(run.err.ends_with(c.detail(library) + "\n")) << run.err;
}

// One case of every step that the man page's table of locations names, and
// the end for an invalid count.
TEST(ReportDetail, NamesTheStepThePathAndTheHostsErrorText)
{
    const auto none = [](FaultLibrary&) {};
    const auto config
        = [](const std::string& bytes) { return [bytes](FaultLibrary& l) { Config(l, bytes); }; };
    const auto listOne
        = [](const FaultLibrary& l) -> std::vector<std::string> { return {l.List(1)}; };
    const Case cases[] = {
        {"no romlist.cfg",
         [](FaultLibrary& l) { unlink((l.root + "/romlist.cfg").c_str()); },
         {},
         {},
         53,
         [](const FaultLibrary&) {
             return Detail("opening romlist.cfg", "romlist.cfg", HostText(ENOENT));
         }},
        {"romlist.cfg in capitals, a directory",
         [](FaultLibrary& l) {
             unlink((l.root + "/romlist.cfg").c_str());
             MakeDirectory(l.root + "/ROMLIST.CFG");
         },
         {},
         {},
         75,
         [](const FaultLibrary&) {
             return Detail("opening romlist.cfg", "ROMLIST.CFG", HostText(EISDIR));
         }},
        {"an empty romlist.cfg",
         config(""),
         {},
         {},
         62,
         [](const FaultLibrary&) {
             return Detail("reading romlist.cfg line 1", "",
                           "romlist.cfg ended before this line began (its lines end with CR LF)");
         }},
        {"lines ended by LF alone",
         config("/a\n/b\n2\n"),
         {},
         {},
         62,
         [](const FaultLibrary&) {
             return Detail("reading romlist.cfg line 2", "",
                           "romlist.cfg ended before this line began (its lines end with CR LF)");
         }},
        {"two lines",
         config("/a\r\n/b\r\n"),
         {},
         {},
         62,
         [](const FaultLibrary&) {
             return Detail("reading romlist.cfg line 3", "",
                           "romlist.cfg ended before this line began (its lines end with CR LF)");
         }},
        {"no count on line 3",
         config("/a\r\n/b\r\nabc\r\n"),
         {},
         {},
         1,
         [](const FaultLibrary&) {
             return Detail("checking the count of CDs", "",
                           "romlist.cfg line 3 holds no count from 1 to 9999");
         }},
        {"a list directory that is missing",
         [](FaultLibrary& l) { Config(l, l.data + "\r\n" + l.root + "/NOLISTS\r\n2\r\n"); },
         {},
         {},
         76,
         [](const FaultLibrary& l) {
             return Detail("opening the list", l.root + "/NOLISTS/cd1.lst", HostText(ENOENT));
         }},
        {"a list that is a FIFO",
         [](FaultLibrary& l) { ASSERT_EQ(mkfifo(l.List(1).c_str(), 0644), 0); },
         {},
         {},
         75,
         [](const FaultLibrary& l) {
             return Detail("opening the list", l.List(1),
                           "a list that is a FIFO, a socket or a device");
         }},
        {"a drive with no variable",
         [](FaultLibrary& l) { Config(l, l.data + "\r\nQ:\\LISTS\r\n2\r\n"); },
         {},
         {},
         68,
         [](const FaultLibrary&) {
             return Detail("opening the list", "Q:\\LISTS\\cd1.lst",
                           "the variable ROMLIST_DRIVE_Q is unset or empty");
         }},
        {"a write fault writing a line",
         none,
         {"pwrite64:error=EIO:when=1"},
         listOne,
         72,
         [](const FaultLibrary& l) {
             return Detail("writing a line of the list", l.List(1), HostText(EIO));
         }},
        {"a full disk at a line end",
         none,
         {"pwrite64:error=ENOSPC:when=2"},
         listOne,
         61,
         [](const FaultLibrary& l) {
             return Detail("ending a line of the list", l.List(1), HostText(ENOSPC));
         }},
        // The first cut is the open's, the second the close's.
        {"a write fault cutting the list",
         none,
         {"ftruncate:error=EIO:when=2"},
         listOne,
         72,
         [](const FaultLibrary& l) {
             return Detail("closing the list", l.List(1), HostText(EIO));
         }},
        {"an empty list that may not be deleted",
         none,
         {"unlink,unlinkat:error=EPERM"},
         // The unlink names the list by its directory's descriptor.
         [](const FaultLibrary& l) -> std::vector<std::string> {
             return {l.List(2), l.lists};
         },
         75,
         [](const FaultLibrary& l) {
             return Detail("deleting an empty list", l.List(2), HostText(EPERM));
         }},
        {"a base directory too long for the area file's name",
         [](FaultLibrary& l) {
             Config(l, "/" + std::string(16360, 'a') + "\r\n" + l.lists + "\r\n2\r\n");
         },
         {},
         {},
         15,
         [](const FaultLibrary&) {
             return Detail("forming the area file's name", "",
                           "a line or a name longer than 16366 bytes");
         }},
        {"no MWORK directory",
         [](FaultLibrary& l) { Config(l, l.root + "/NODATA\r\n" + l.lists + "\r\n2\r\n"); },
         {},
         {},
         76,
         [](const FaultLibrary& l) {
             return Detail("opening the area file", l.root + "/NODATA/MWORK/FAREA.DAT",
                           HostText(ENOENT));
         }},
        {"an area file that is a directory",
         [](FaultLibrary& l) {
             unlink(l.areaFile.c_str());
             MakeDirectory(l.areaFile);
         },
         {},
         {},
         75,
         [](const FaultLibrary& l) {
             return Detail("reading a record of the area file", l.areaFile, HostText(EISDIR));
         }},
        // The first look at the open area file is the one that keeps it
        // from the lists, the second asks its length.
        {"a fault asking the area file's length",
         none,
         {"newfstatat,statx,fstat64:error=EIO:when=2"},
         AreaFilePath,
         72,
         [](const FaultLibrary& l) {
             return Detail("counting the records of the area file", l.areaFile, HostText(EIO));
         }},
    };
    std::string why;
    const bool traced = StraceUsable(why);
    for (const Case& c : cases) {
        if (!c.injections.empty() && !traced)
            continue;
        RunCase(c);
    }
    if (!traced)
        GTEST_SKIP() << "ran without the injected faults: " << why;
}

// A name is written as it stands but for its bytes outside printable ASCII:
// an ESC or a byte 0xFF in a list directory's name reaches the terminal as
// text, never as a control sequence.
TEST(ReportDetail, BytesOutsidePrintableAsciiAreEscaped)
{
    FaultLibrary library({1}, 1);
    Config(library, library.data + "\r\n" + library.root + "/L\x1b[2J\xff\r\n1\r\n");
    RunResult run = RunRomlist(library.root);
    EXPECT_EQ(run.status, 76) << run.err;
    EXPECT_EQ(
        DetailLine(run.err),
        Detail("opening the list", library.root + "/L\\x1b[2J\\xff/cd1.lst", HostText(ENOENT)));
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
    EXPECT_EQ(run.err.find('\xff'), std::string::npos);
}

// --help and --version alone: the text on standard output, status 0, and
// nothing read, written or shown, in a library and outside one.
TEST(CommandLine, HelpAndVersionPrintAndTouchNothing)
{
    struct Request {
        std::string argument;
        std::string firstLine;
    };
    const Request requests[] = {{"--help", "Usage: romlist"}, {"--version", "romlist 1.0"}};
    for (const Request& c : requests) {
        for (bool inLibrary : {true, false}) {
            SCOPED_TRACE(c.argument + (inLibrary ? " in a library" : " outside one"));
            FaultLibrary library({1, 2}, 2, {{1, "old one\r\n"}});
            if (!inLibrary)
                unlink((library.root + "/romlist.cfg").c_str());
            const Tree before = ReadTree(library.root);
            RunOptions options;
            options.cwd = library.root;
            RunResult run = RunProgram({BuildPath("romlist"), c.argument}, options);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.out.substr(0, run.out.find('\n')), c.firstLine) << run.out;
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(TreeDifferences(before, ReadTree(library.root)), "");
        }
    }
}

// Where --help and --version write in the refusal cases below.
enum class Out { full, closedPipe, closedPipeSignal, closed };

// Runs romlist with argument in dir, standard output as out says and
// SIGPIPE ignored unless out is closedPipeSignal; its wait status and
// standard error.
std::pair<int, std::string> RunIntoRefusingOutput(const std::string& dir,
                                                  const std::string& argument, Out out)
{
    const std::vector<std::string> argv = Emulated({BuildPath("romlist"), argument});
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& word : argv)
        args.push_back(const_cast<char*>(
            word.c_str())); // NOLINT(cppcoreguidelines-pro-type-const-cast): execv's type
    args.push_back(nullptr);
    int err[2];
    if (pipe(err) != 0)
        return {-1, "pipe failed"};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(err[1], STDERR_FILENO);
        int pipeEnds[2];
        if (chdir(dir.c_str()) != 0)
            _exit(120);
        if (out == Out::full)
            dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO);
        else if (out == Out::closed)
            close(STDOUT_FILENO);
        else if (pipe(pipeEnds) == 0 && close(pipeEnds[0]) == 0)
            dup2(pipeEnds[1], STDOUT_FILENO);
        signal(SIGPIPE, out == Out::closedPipeSignal ? SIG_DFL : SIG_IGN);
        execv(args[0], args.data());
        _exit(121);
    }
    close(err[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(err[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return {-1, "no child"};
    return {status, text};
}

// Standard output that refuses the text: status 1 and the host's reason on
// standard error, as GNU tools end; a closed pipe under the default SIGPIPE
// ends the process by that signal, as theirs does. Nothing is touched all
// the same: the disposition stays the caller's.
TEST(CommandLine, HelpAndVersionIntoAnOutputThatRefusesThem)
{
    struct Refusal {
        const char* name;
        Out out;
        int error; // the host error named on standard error; 0: ended by SIGPIPE
    };
    const Refusal cases[] = {
        {"a full disk", Out::full, ENOSPC},
        {"a closed pipe, SIGPIPE ignored", Out::closedPipe, EPIPE},
        {"a closed pipe, SIGPIPE by default", Out::closedPipeSignal, 0},
        {"a closed descriptor", Out::closed, EBADF},
    };
    for (const Refusal& c : cases) {
        for (const char* argument : {"--help", "--version"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + argument);
            FaultLibrary library({1, 2}, 2, {{1, "old one\r\n"}});
            const Tree before = ReadTree(library.root);
            const auto [status, err] = RunIntoRefusingOutput(library.root, argument, c.out);
            if (c.error == 0) {
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
                EXPECT_EQ(err, "");
            } else {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
                EXPECT_EQ(WithoutEmulatorNotes(err),
                          "romlist: write error: " + HostText(c.error) + "\n");
            }
            EXPECT_EQ(TreeDifferences(before, ReadTree(library.root)), "");
        }
    }
}

// The version is the project's.
TEST(CommandLine, TheVersionIsTheProjects)
{
    const std::string cmake = ReadBytes(std::string(ROMLIST_SOURCE_DIR) + "/CMakeLists.txt");
    const std::string marker = "project(romlist VERSION ";
    const std::size_t at = cmake.find(marker);
    ASSERT_NE(at, std::string::npos);
    const std::string version = cmake.substr(
        at + marker.size(), cmake.find(' ', at + marker.size()) - at - marker.size());
    RunResult run = RunProgram({BuildPath("romlist"), "--version"}, RunOptions {});
    EXPECT_EQ(run.out, "romlist " + version + "\n");
}

// Any other command line is ignored: the job runs.
TEST(CommandLine, AnyOtherCommandLineRunsTheJob)
{
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>> {
             {"--help", "--version"}, {"-h"}, {"--HELP"}, {"--help=x"}, {"x", "--help"}}) {
        FaultLibrary library({1, 2}, 2);
        std::vector<std::string> argv = {BuildPath("romlist")};
        argv.insert(argv.end(), args.begin(), args.end());
        RunOptions options;
        options.cwd = library.root;
        RunResult run = RunProgram(argv, options);
        EXPECT_EQ(run.status, 0) << args[0] << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(LogRows(run.err), FinishedRows(2)) << args[0];
        EXPECT_EQ(ReadBytes(library.List(1)), "1\r\n") << args[0];
    }
}

// On a terminal the two neither clear nor take it: the pane shows the shell's
// rows and the text, and romlist opened nothing but what the loader needs.
TEST(CommandLine, HelpAndVersionLeaveTheTerminalAlone)
{
    SKIP_WITHOUT_TMUX();
    SKIP_UNLESS(StraceUsable);
    SKIP_UNDER_EMULATOR(needsOwnOpens);
    TmuxPane pane(80, 25);
    ASSERT_TRUE(pane.ok) << "tmux did not come up";
    const std::string trace = pane.dir / "trace";
    // The leak checker of a sanitizer build cannot work under strace.
    std::string strace = "ASAN_OPTIONS=detect_leaks=0 ";
    for (const std::string& word : StracePrefix({}, {}, trace))
        strace += ShellQuote(word) + " ";
    // A script of its own keeps the typed line short, on one row.
    WriteBytes(pane.dir / "run",
               "cd " + ShellQuote(pane.dir.path) + " && stty -g > before; echo first; " + strace
                   + ShellProgram(BuildPath("romlist"))
                   + " --version; echo $? > status; stty -g > after; touch ended\n");
    pane.Command(". " + ShellQuote(pane.dir / "run"));
    ASSERT_TRUE(WaitUntil([&] { return PathExists(pane.dir / "ended"); }));
    ASSERT_TRUE(WaitUntil([&] { return pane.Screen().size() > 3 && pane.Screen()[3] == "$"; }))
        << pane.Tmux({"capture-pane", "-p"});
    const std::vector<std::string> screen = pane.Screen();
    EXPECT_TRUE(screen[0].starts_with("$ . ")) << screen[0];
    EXPECT_EQ(screen[1], "first");
    EXPECT_EQ(screen[2], "romlist 1.0");
    EXPECT_EQ(ReadBytes(pane.dir / "status"), "0\n");
    EXPECT_EQ(ReadBytes(pane.dir / "after"), ReadBytes(pane.dir / "before"));
    EXPECT_EQ(pane.Format("#{cursor_flag}"), "1");
    // Every open of the run is the loader's (its cache and the libraries),
    // or a sanitizer runtime's look at its own process.
    for (const std::string& line : LogRows(ReadBytes(trace))) {
        if (line.find("open") == std::string::npos || line.find("execve(") != std::string::npos)
            continue;
        const bool loader = line.find("\"/etc/ld.so.cache\"") != std::string::npos
            || line.find(".so") != std::string::npos
            || line.find("\"/proc/self/") != std::string::npos;
        EXPECT_TRUE(loader) << line;
    }
    EXPECT_EQ(ReadBytes(trace).find("/dev/tty"), std::string::npos);
}

} // namespace
