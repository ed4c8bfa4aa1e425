// The Windows build (scripts/windows-test: build-windows/) under Wine: the
// same libraries run by the Linux build and by romlist.exe give the same
// lists, rows, statuses and report locations; the share modes of another
// Windows program (share_holder.exe) holding the area file meet DOS's
// order of access modes; the README's Windows run, the Task Scheduler's
// task and the release zip's files as the documents give them. Skips, with
// the reason, where Wine or the Windows build is missing.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "documents.h"
#include "faults.h"
#include "harness.h"
#include "library.h"
#include "programs.h"
#include "tree.h"
#include "wine.h"

namespace {

// What a run shows of itself: everything the two builds must agree on.
struct RunSeen {
    int status;
    std::vector<std::string> rows;
    bool detail;                                             // a detail line follows the report
    std::map<std::string, std::optional<std::string>> lists; // what stands in LISTS
    bool areaFileAsBefore;
};

RunSeen Seen(const RunResult& run, const Library& library)
{
    RunSeen seen {run.status,
                  LogRows(run.err),
                  !DetailLine(run.err).empty(),
                  {},
                  EntryState(library.areaFile) == library.areaBefore};
    std::error_code missing;
    for (const auto& entry : std::filesystem::directory_iterator(library.lists, missing))
        seen.lists[entry.path().filename().string()] = EntryState(entry.path().string());
    return seen;
}

// A library as a case lays it out: the area file's CDs, the count, the
// lists there before, and what to change after the Library has made it.
struct Case {
    const char* name;
    std::vector<int> offlineCds;
    int cdCount;
    std::map<int, std::string> oldLists;
    void (*change)(Library&);
};

void NoChange(Library&) { }

std::vector<int> ManyAreas()
{
    // More areas than a 16-bit count holds: 33000 records, CDs 1 and 2.
    std::vector<int> cds(33000, 1);
    for (std::size_t i = 0; i < cds.size(); i += 3)
        cds[i] = 2;
    return cds;
}

void WriteConfigText(Library& library, const std::string& text)
{
    WriteBytes(library.root + "/romlist.cfg", text);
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

const Case cases[] = {
    {"CDs with and without areas", {1, 2, 0, 1, 3, 2}, 4, {}, NoChange},
    {"old lists emptied and deleted", {1, 1}, 3, {{2, "17\r\n"}, {3, "1"}}, NoChange},
    {"more than 32767 areas", ManyAreas(), 2, {}, NoChange},
    {"a list spelled in capitals",
     {1, 2},
     2,
     {},
     [](Library& l) { WriteBytes(l.lists + "/CD1.LST", "99\r\n"); }},
    {"no area file", {}, 2, {}, [](Library& l) { std::filesystem::remove(l.areaFile); }},
    {"no list directory", {1}, 1, {}, [](Library& l) { std::filesystem::remove(l.lists); }},
    {"no romlist.cfg",
     {1},
     1,
     {},
     [](Library& l) { std::filesystem::remove(l.root + "/romlist.cfg"); }},
    {"romlist.cfg of one line", {1}, 1, {}, [](Library& l) { WriteConfigText(l, "DATA\r\n"); }},
    {"romlist.cfg of two lines",
     {1},
     1,
     {},
     [](Library& l) { WriteConfigText(l, "DATA\r\nLISTS\r\n"); }},
    {"a count of 0",
     {1},
     1,
     {},
     [](Library& l) { WriteConfigText(l, l.data + "\r\n" + l.lists + "\r\n0\r\n"); }},
    {"a count of 10000",
     {1},
     1,
     {},
     [](Library& l) { WriteConfigText(l, l.data + "\r\n" + l.lists + "\r\n10000\r\n"); }},
    {"a count that is no number",
     {1},
     1,
     {},
     [](Library& l) { WriteConfigText(l, l.data + "\r\n" + l.lists + "\r\nmany\r\n"); }},
    {"a base directory longer than a name may be",
     {1},
     1,
     {},
     [](Library& l) {
         WriteConfigText(l, std::string(300, 'D') + "\r\n" + l.lists + "\r\n1\r\n");
     }},
    {"a list that is a directory", {1}, 1, {}, [](Library& l) { MakeDirectory(l.List(1)); }},
    // Each component in order: a missing directory before ".." is path
    // not found, one that is there is left as on DOS.
    {"a missing directory before ..",
     {1},
     1,
     {},
     [](Library& l) { WriteConfigText(l, "NOSUCH\\..\\DATA\r\nLISTS\r\n1\r\n"); }},
    {"a missing list directory before ..",
     {1},
     1,
     {},
     [](Library& l) { WriteConfigText(l, "DATA\r\nLISTS\\NOSUCH\\..\r\n1\r\n"); }},
    {"directories there before ..",
     {1, 2},
     2,
     {},
     [](Library& l) { WriteConfigText(l, "DATA\\..\\DATA\r\nLISTS\\..\\LISTS\r\n2\r\n"); }},
    // Drives are A to Z: "\xe9:" (an "é:" of code page 437) names no drive.
    {"a letter outside A to Z before a colon",
     {1},
     1,
     {},
     [](Library& l) { WriteConfigText(l, "DATA\r\n\xe9:LISTS\r\n1\r\n"); }},
};

// (An area file that is a directory is 75 on both, but at its open on
// Windows, which opens no directory as a file, and at its read on Linux:
// doc/platforms.md.)
TEST(Windows, TheWindowsBuildShowsWhatTheLinuxBuildShowsOnTheSameLibrary)
{
    SKIP_UNLESS(WineUsable);
    for (const Case& c : cases) {
        Library onLinux(c.offlineCds, c.cdCount, c.oldLists);
        Library onWindows(c.offlineCds, c.cdCount, c.oldLists);
        c.change(onLinux);
        c.change(onWindows);
        const RunSeen linux = Seen(onLinux.Run(), onLinux);
        const RunSeen windows = Seen(RunWindows(onWindows.root), onWindows);
        EXPECT_EQ(windows.status, linux.status) << c.name;
        EXPECT_EQ(windows.rows, linux.rows) << c.name;
        EXPECT_EQ(windows.detail, linux.detail) << c.name;
        EXPECT_EQ(windows.lists, linux.lists) << c.name;
        EXPECT_EQ(windows.areaFileAsBefore, linux.areaFileAsBefore) << c.name;
    }
}

TEST(Windows, AWholeRunWritesEveryListByteForByte)
{
    SKIP_UNLESS(WineUsable);
    Library library({1, 2, 0, 1, 3, 2}, 4, {{4, "5\r\n"}});
    const RunResult run = RunWindows(library.root);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(LogRows(run.err), FinishedRows(4));
    EXPECT_EQ(run.out, "");
    for (int cd = 1; cd <= 3; ++cd)
        EXPECT_EQ(ReadBytes(library.List(cd)), library.FinalList(cd)) << cd;
    EXPECT_FALSE(PathExists(library.List(4)));
    EXPECT_EQ(EntryState(library.areaFile), library.areaBefore);
}

// What another program's share mode on FAREA.DAT leaves romlist: the
// holder's mode, and the end of the run.
struct ShareCase {
    const char* mode;
    int status;
    long location; // of the report; 0 for a whole run
};

TEST(Windows, AnotherProgramsShareModeStepsTheAreaFilesAccessModeOn)
{
    SKIP_UNLESS(WineUsable);
    const ShareCase shareCases[] = {
        // Refusing reading, writing and deleting: no mode opens (70).
        {"none", 70, 65568},
        // Refusing writing only: opened read-only, read as ever.
        {"read", 0, 0},
        // Refusing reading only: opened write-only, its read refused (75).
        {"write", 75, 65584},
    };
    for (const ShareCase& c : shareCases) {
        Library library({1, 2}, 2);
        const RunResult run = RunWindows(library.root,
                                         {WindowsBuildDir() + "/share_holder.exe", c.mode,
                                          "DATA\\MWORK\\FAREA.DAT", "romlist.exe"});
        EXPECT_EQ(run.status, c.status) << c.mode << "\n" << run.err;
        if (c.status == 0) {
            EXPECT_EQ(LogRows(run.err), FinishedRows(2)) << c.mode;
            EXPECT_EQ(ReadBytes(library.List(1)), "1\r\n") << c.mode;
        } else {
            const std::vector<std::string> rows = LogRows(run.err);
            int number = 0;
            long location = 0;
            ASSERT_FALSE(rows.empty()) << c.mode;
            ASSERT_TRUE(ParseReport(rows.back(), number, location)) << rows.back();
            EXPECT_EQ(number, c.status) << c.mode;
            EXPECT_EQ(location, c.location) << c.mode;
            EXPECT_NE(DetailLine(run.err).find("FAREA.DAT"), std::string::npos) << run.err;
        }
    }
}

// Keeps the entries of a directory from being removed for as long as it
// lives: for root, which the directory's mode does not stop, with the
// immutable flag; for anybody else by taking the directory's write
// permission away. usable says why it cannot be done here.
struct EntriesKept {
    std::string directory;
    bool immutable = geteuid() == 0;
    bool usable = false;
    std::string why;

    explicit EntriesKept(const std::string& path)
        : directory(path)
    {
        const std::string probe = directory + "/probe";
        WriteBytes(probe, "");
        if (immutable)
            usable = SetImmutable(true);
        else
            usable = chmod(directory.c_str(), 0555) == 0;
        if (!usable) {
            why = "the entries of " + directory + " cannot be kept: " + std::strerror(errno);
        } else if (unlink(probe.c_str()) == 0) {
            usable = false;
            why = "an entry of " + directory + " could be removed all the same";
        }
    }
    ~EntriesKept()
    {
        if (immutable)
            SetImmutable(false);
        else
            chmod(directory.c_str(), 0755);
    }
    EntriesKept(const EntriesKept&) = delete;
    EntriesKept& operator=(const EntriesKept&) = delete;

    bool SetImmutable(bool on) const
    {
        const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        close(fd);
        return done;
    }
};

TEST(Windows, AnEmptyListThatCannotBeDeletedIsReportedAsOnLinux)
{
    SKIP_UNLESS(WineUsable);
    // CD 2 has no areas: its list, there from an earlier run, is emptied
    // and must go; the directory keeps it. Wine takes the delete and its
    // removal at the close fails without a word.
    for (const bool windows : {false, true}) {
        Library library({1}, 2, {{1, "7\r\n"}, {2, "7\r\n"}});
        const EntriesKept kept(library.lists);
        if (!kept.usable)
            GTEST_SKIP() << kept.why;
        const RunResult run = windows ? RunWindows(library.root) : library.Run();
        const char* host = windows ? "Windows" : "Linux";
        EXPECT_EQ(run.status, 75) << host << "\n" << run.err;
        const std::vector<std::string> rows = LogRows(run.err);
        ASSERT_FALSE(rows.empty()) << host;
        EXPECT_EQ(rows.back(), "Error 75 at pgm-ctr: 336") << host;
        EXPECT_NE(rows.end(), std::find(rows.begin(), rows.end(), "Processing Offline CD # 2"))
            << host;
        EXPECT_EQ(std::find(rows.begin(), rows.end(), "Finished!"), rows.end()) << host;
        // The step, then the list's host path.
        const std::string detail = DetailLine(run.err);
        EXPECT_EQ(detail.rfind("romlist: deleting an empty list: ", 0), 0U)
            << host << ": " << detail;
        EXPECT_NE(detail.find("cd2.lst: "), std::string::npos) << host << ": " << detail;
        EXPECT_EQ(ReadBytes(library.List(1)), "1\r\n") << host;
        EXPECT_EQ(EntryState(library.List(2)), std::optional<std::string>("")) << host;
    }
}

TEST(Windows, ADriveIsMappedByItsVariableOrIsWindowsOwn)
{
    SKIP_UNLESS(WineUsable);
    Library library({1}, 1);
    // The list directory named by a mapped drive, the area file by
    // Windows' own drive Z: (Wine's root).
    WriteBytes(library.root + "/romlist.cfg", "Z:" + library.data + "\r\nL:\\\r\n1\r\n");
    RunOptions options = WineOptions(library.root);
    options.env.emplace_back("ROMLIST_DRIVE_L", library.lists);
    RunResult run = RunProgram({"wine", WindowsBuildDir() + "/romlist.exe"}, options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadBytes(library.List(1)), "1\r\n");
}

// Wine's settings in a UTF-8 locale, as a Linux desktop has it: Wine then
// takes the Unix names and environment as UTF-8, so that a name outside
// ASCII is the name a Linux user sees.
RunOptions Utf8WineOptions(const std::string& cwd)
{
    RunOptions options = WineOptions(cwd);
    options.env.emplace_back("LANG", "C.UTF-8");
    return options;
}

// DATA\MWORK\FAREA.DAT and LISTS in dir, the lists of oldLists there.
void LayLibrary(const std::string& dir, const std::vector<int>& cds,
                const std::map<int, std::string>& oldLists = {})
{
    MakeDirectory(dir + "/DATA/MWORK");
    MakeDirectory(dir + "/LISTS");
    WriteBytes(dir + "/DATA/MWORK/FAREA.DAT", AreaFileBytes(cds));
    for (const auto& [cd, contents] : oldLists)
        WriteBytes(dir + "/LISTS/cd" + std::to_string(cd) + ".lst", contents);
}

// ROMLIST_DRIVE_C=...\Bibliothèque names that directory as Windows holds
// the variable (UTF-16), whatever the case of the variable's name and in
// the \\?\ form too; the directory of its ANSI bytes read as code page 437
// ("BibliothΦque"), a library of its own, is left as it was.
TEST(Windows, ADriveVariableNamesTheDirectoryAsWrittenAndNoDecoyOfItsBytes)
{
    SKIP_UNLESS(WineUsable);
    struct Mapping {
        const char* variable;
        const char* form; // before the Windows path
    };
    for (const Mapping m : {Mapping {"ROMLIST_DRIVE_C", ""}, Mapping {"romlist_drive_c", ""},
                            Mapping {"ROMLIST_DRIVE_C", "\\\\?\\"}}) {
        TempDir top;
        const std::string real = top.path + "/Biblioth\xc3\xa8que";
        const std::string decoy = top.path + "/Biblioth\xce\xa6que";
        LayLibrary(real, {1, 2, 1});
        LayLibrary(decoy, {2, 2}, {{1, "7\r\n"}});
        const Tree decoyBefore = ReadTree(decoy);
        WriteBytes(top.path + "/romlist.cfg", "C:\\DATA\r\nC:\\LISTS\r\n2\r\n");
        RunOptions options = Utf8WineOptions(top.path);
        options.env.emplace_back(m.variable, m.form + WinePath(real));
        const RunResult run = RunProgram({"wine", WindowsBuildDir() + "/romlist.exe"}, options);
        EXPECT_EQ(run.status, 0) << m.variable << " " << m.form << "\n" << run.err;
        EXPECT_EQ(EntryState(real + "/LISTS/cd1.lst"), "1\r\n3\r\n") << m.variable << m.form;
        EXPECT_EQ(EntryState(real + "/LISTS/cd2.lst"), "2\r\n") << m.variable << m.form;
        EXPECT_EQ(TreeDifferences(decoyBefore, ReadTree(decoy)), "") << m.variable << m.form;
    }
}

// On Linux only the capitals name the variable.
TEST(Windows, ALowerCaseDriveVariableIsNoneOnLinux)
{
    Library library({1}, 1);
    WriteConfigText(library, "C:\\DATA\r\nC:\\LISTS\r\n1\r\n");
    RunOptions options;
    options.env = {{"romlist_drive_c", library.root}};
    EXPECT_EQ(library.Run(options).status, 68);
}

// A drive variable set but empty (a script's "%LIBDIR%" with LIBDIR unset)
// is refused as on Linux, and the drive's own files are not written.
TEST(Windows, AnEmptyDriveVariableIsRefusedAsOnLinux)
{
    SKIP_UNLESS(WineUsable);
    Library onLinux({1, 2}, 2, {{1, "7\r\n"}});
    Library onWindows({1, 2}, 2, {{1, "7\r\n"}});
    // Z: is Wine's root: unmapped, the names are those of the library.
    for (Library* library : {&onLinux, &onWindows})
        WriteConfigText(*library,
                        WinePath(library->data) + "\r\n" + WinePath(library->lists) + "\r\n2\r\n");
    RunOptions linuxOptions;
    linuxOptions.env = {{"ROMLIST_DRIVE_Z", ""}};
    const RunResult linux = onLinux.Run(linuxOptions);
    RunOptions windowsOptions = WineOptions(onWindows.root);
    windowsOptions.env.emplace_back("ROMLIST_DRIVE_Z", "");
    const RunResult windows
        = RunProgram({"wine", WindowsBuildDir() + "/romlist.exe"}, windowsOptions);
    EXPECT_EQ(linux.status, 68) << linux.err;
    EXPECT_EQ(windows.status, 68) << windows.err;
    EXPECT_EQ(LogRows(windows.err), LogRows(linux.err));
    EXPECT_NE(DetailLine(windows.err).find("ROMLIST_DRIVE_Z"), std::string::npos) << windows.err;
    for (int cd = 1; cd <= 3; ++cd)
        EXPECT_EQ(EntryState(onWindows.List(cd)), onWindows.before.at(cd)) << cd;
}

// A drive mapped in the \\?\ form is a directory like any other, and the
// detail line names the host path romlist used.
TEST(Windows, AVerbatimMappingIsNamedAsTheHostPathInTheDetailLine)
{
    SKIP_UNLESS(WineUsable);
    Library library({1}, 1);
    std::filesystem::remove(library.lists);
    WriteConfigText(library, "C:\\DATA\r\nC:\\LISTS\r\n1\r\n");
    RunOptions options = WineOptions(library.root);
    options.env.emplace_back("ROMLIST_DRIVE_C", "\\\\?\\" + WinePath(library.root));
    const RunResult run = RunProgram({"wine", WindowsBuildDir() + "/romlist.exe"}, options);
    EXPECT_EQ(run.status, 76) << run.err;
    const std::string named
        = "romlist: opening the list: \\\\?\\" + WinePath(library.lists) + "\\cd1.lst: ";
    EXPECT_EQ(DetailLine(run.err).rfind(named, 0), 0U) << run.err;
}

// What doc/platforms.md tells a sysop who moves a library between the
// hosts, each sentence run by both builds: a list directory named in
// romlist.cfg, the directories made beforehand, and where each host
// writes cd1.lst (empty: nowhere) with its status.
TEST(Windows, NamesFollowEachHostsRulesAsTheDocsSay)
{
    SKIP_UNLESS(WineUsable);
    struct NameCase {
        const char* what;
        std::string listDir;
        std::vector<std::string> made;
        int windowsStatus;
        std::string windowsList;
        int linuxStatus;
        std::string linuxList;
    };
    const NameCase nameCases[] = {
        {"a byte above 127 (code page 437's \"é\")",
         "LISTS\x82",
         {"LISTS\xc3\xa9", "LISTS\x82"},
         0,
         "LISTS\xc3\xa9",
         0,
         "LISTS\x82"},
        {"a trailing dot", "LISTS.", {"LISTS", "LISTS."}, 0, "LISTS", 0, "LISTS."},
        {"a trailing dot, no directory of that spelling", "LISTS.", {"LISTS"}, 0, "LISTS", 76, ""},
        {"UTF-8 (\"\xc3\xa9\" read as code page 437's \"\xe2\x94\x9c\xe2\x8c\x90\")",
         "LISTS\xc3\xa9",
         {"LISTS\xc3\xa9", "LISTS\xe2\x94\x9c\xe2\x8c\x90"},
         0,
         "LISTS\xe2\x94\x9c\xe2\x8c\x90",
         0,
         "LISTS\xc3\xa9"},
        {"a trailing space", "LISTS ", {"LISTS", "LISTS "}, 0, "LISTS ", 0, "LISTS "},
        {"a trailing space, no directory of that spelling", "LISTS ", {"LISTS"}, 76, "", 76, ""},
        {"a control byte", "LISTS\x01", {"LISTS\x01"}, 76, "", 0, "LISTS\x01"},
        {"a drive without a variable", "Q:\\LISTS", {"LISTS"}, 76, "", 68, ""},
    };
    for (const NameCase& c : nameCases) {
        for (const bool windows : {false, true}) {
            Library library({1}, 1);
            std::filesystem::remove(library.lists);
            for (const std::string& dir : c.made)
                MakeDirectory(library.root + "/" + dir);
            WriteConfigText(library, "DATA\r\n" + c.listDir + "\r\n1\r\n");
            const RunResult run = windows ? RunProgram({"wine", WindowsBuildDir() + "/romlist.exe"},
                                                       Utf8WineOptions(library.root))
                                          : library.Run();
            const std::string host = windows ? "Windows: " : "Linux: ";
            EXPECT_EQ(run.status, windows ? c.windowsStatus : c.linuxStatus)
                << host << c.what << "\n"
                << run.err;
            const std::string& written = windows ? c.windowsList : c.linuxList;
            for (const std::string& dir : c.made) {
                const std::string list = library.root + "/" + dir + "/cd1.lst";
                if (dir == written)
                    EXPECT_EQ(ReadBytes(list), "1\r\n") << host << c.what;
                else
                    EXPECT_FALSE(PathExists(list)) << host << c.what << ": " << dir;
            }
        }
    }
}

TEST(Windows, HelpAndVersionWriteStandardOutputAndTouchNothing)
{
    SKIP_UNLESS(WineUsable);
    TempDir dir;
    const RunResult help = RunWindows(dir.path, {WindowsBuildDir() + "/romlist.exe", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: romlist\n", 0), 0U) << help.out;
    EXPECT_EQ(help.err, "");
    const RunResult version
        = RunWindows(dir.path, {WindowsBuildDir() + "/romlist.exe", "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("romlist ", 0), 0U);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

// The library's romlist.cfg as a DOS library's: drive C: for its directory.
void NameDriveC(Library& library)
{
    WriteBytes(library.root + "/romlist.cfg",
               "C:\\DATA\r\nC:\\LISTS\r\n" + std::to_string(library.cdCount) + "\r\n");
}

// A document's text with the places a sysop adapts (the library in
// D:\Library, the programs in C:\Program Files\romlist) set to the
// library's and the folder's; each must be there to be set.
std::string Adapted(const std::string& text, const std::string& library,
                    const std::string& programs = WindowsBuildDir())
{
    const std::string library_in_doc = "D:\\Library";
    const std::string programs_in_doc = "C:\\Program Files\\romlist";
    EXPECT_NE(text.find(library_in_doc), std::string::npos) << text;
    EXPECT_NE(text.find(programs_in_doc), std::string::npos) << text;
    return Replaced(Replaced(text, programs_in_doc, WinePath(programs)), library_in_doc,
                    WinePath(library));
}

// The README's Windows lines, as given, run by cmd as a batch file on the
// Windows build installed as the release zip lays it out: the example
// library copied where they say, the run there with drive C: standing for
// it, and the lists they say it gives.
TEST(Windows, TheReadmesWindowsLinesCopyTheExampleLibraryAndListIt)
{
    SKIP_UNLESS(WineUsable);
    const std::vector<std::string> block = DocumentBlock("README.md", "xcopy ");
    ASSERT_FALSE(block.empty()) << "the README gives no Windows lines that copy the library";
    TempDir dir;
    const std::string programs = dir.path + "/Program Files/romlist";
    const RunResult installed
        = RunProgram({ROMLIST_CMAKE_COMMAND, "--install", WindowsBuildDir(), "--prefix", programs},
                     RunOptions {});
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    const std::string library = dir.path + "/Library";
    std::string script;
    for (const std::string& line : block)
        script += line + "\r\n";
    WriteBytes(dir.path + "/run.cmd", Adapted(script, library, programs));
    const RunResult run
        = RunProgram({"wine", "cmd", "/c", WinePath(dir.path + "/run.cmd")}, WineOptions("/"));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(LogRows(run.err), FinishedRows(5));
    // What the README says the lists are: cd1.lst to cd3.lst and cd5.lst
    // (CD 4 has no area), the first holding areas 3, 5 and 11.
    const std::string readme = SourceText("README.md");
    EXPECT_NE(readme.find("`cd1.lst`, `cd2.lst`, `cd3.lst` and `cd5.lst`"), std::string::npos);
    EXPECT_NE(readme.find("the areas 3, 5 and 11"), std::string::npos);
    EXPECT_NE(run.out.find("cd1.lst\r\ncd2.lst\r\ncd3.lst\r\ncd5.lst\r\n"), std::string::npos)
        << run.out;
    EXPECT_EQ(ReadBytes(library + "/LISTS/cd1.lst"), "3\r\n5\r\n11\r\n");
    EXPECT_EQ(ReadBytes(library + "/LISTS/cd5.lst"), "10\r\n14\r\n");
    EXPECT_FALSE(PathExists(library + "/LISTS/cd4.lst"));
    // The copy is the library's; the zip's own is left as it was.
    EXPECT_TRUE(std::filesystem::is_empty(programs + "/examples/library/LISTS"));
}

// The task of examples/windows/, adapted where it says, has its action
// started as the Task Scheduler starts it (tests/windows_drivers/
// task_action.cpp): romlist-job.exe runs romlist in the library, its row
// log appended to romlist.log there, and romlist's status, which the Task
// Scheduler keeps as the last run result, handed back for a good run and a
// failed one.
TEST(Windows, TheTasksActionRunsRomlistInTheLibraryAndEndsWithItsStatus)
{
    SKIP_UNLESS(WineUsable);
    // The guide's line is the task's action, its entities read.
    const std::string xml = SourceText("examples/windows/romlist-task.xml");
    const auto element = [&](const std::string& name) {
        const std::size_t start = xml.find("<" + name + ">") + name.size() + 2;
        return Replaced(xml.substr(start, xml.find("</" + name + ">") - start), "&quot;", "\"");
    };
    // Appended piece by piece: a string built as "\"" + ... makes GCC 12's
    // Release build warn of an overlap (-Wrestrict) that cannot happen.
    std::string line(1, '"');
    line.append(element("Command")).append("\" ").append(element("Arguments"));
    EXPECT_EQ(DocumentBlock("doc/guide.md", "\"C:\\Program Files\\romlist\\romlist-job.exe\" "),
              std::vector<std::string> {line});

    Library library({1, 2, 1}, 2);
    NameDriveC(library);
    const std::string task = library.root + "/romlist-task.xml";
    WriteBytes(task, Adapted(SourceText("examples/windows/romlist-task.xml"), library.root));
    const std::vector<std::string> action
        = {"wine", WindowsBuildDir() + "/task_action.exe", WinePath(task)};
    const RunResult good = RunProgram(action, WineOptions("/"));
    EXPECT_EQ(good.status, 0) << good.err;
    const std::string goodLog = ReadBytes(library.root + "/romlist.log");
    EXPECT_EQ(LogRows(goodLog), FinishedRows(2));
    EXPECT_EQ(ReadBytes(library.List(1)), "1\r\n3\r\n");

    std::filesystem::remove_all(library.lists);
    const RunResult failed = RunProgram(action, WineOptions("/"));
    EXPECT_EQ(failed.status, 76) << failed.err;
    const std::string log = ReadBytes(library.root + "/romlist.log");
    EXPECT_EQ(log.rfind(goodLog, 0), 0U) << "the first run's rows are not kept:\n" << log;
    const std::vector<std::string> rows = LogRows(log.substr(goodLog.size()));
    ASSERT_FALSE(rows.empty()) << log;
    int number = 0;
    long location = 0;
    EXPECT_TRUE(ParseReport(rows.back(), number, location)) << log;
    EXPECT_EQ(number, 76);
    EXPECT_NE(DetailLine(log).find("cd1.lst"), std::string::npos) << log;
}

// The guide's import of the task. Wine's schtasks takes the file and keeps
// its settings (MultipleInstancesPolicy among them) but neither its trigger
// nor its action, and runs nothing: the import is all it shows.
TEST(Windows, WinesSchtasksImportsTheTaskAsTheGuideSays)
{
    SKIP_UNLESS(WineUsable);
    const std::vector<std::string> block
        = DocumentBlock("doc/guide.md", "schtasks /create /xml romlist-task.xml /tn romlist");
    ASSERT_FALSE(block.empty()) << "the guide gives no import of the task";
    Library library({1}, 1);
    WriteBytes(library.root + "/romlist-task.xml",
               Adapted(SourceText("examples/windows/romlist-task.xml"), library.root));
    // The guide's line, word for word, under a name of this test's own.
    std::vector<std::string> words {"wine"};
    std::istringstream line(block.front());
    for (std::string word; line >> word;)
        words.push_back(word == "romlist" ? "romlist-test-" + std::to_string(getpid()) : word);
    const RunResult created = RunProgram(words, WineOptions(library.root));
    EXPECT_EQ(created.status, 0) << created.err;
    const RunResult deleted = RunProgram({"wine", "schtasks", "/delete", "/tn", words.back(), "/f"},
                                         WineOptions(library.root));
    EXPECT_EQ(deleted.status, 0) << deleted.err;
    // A file that is no task is refused: the import above proves the file.
    WriteBytes(library.root + "/romlist-task.xml", "<Task");
    words.back() += "-refused";
    EXPECT_NE(RunProgram(words, WineOptions(library.root)).status, 0);
}

} // namespace
