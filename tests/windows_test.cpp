// The Windows build (scripts/windows-test: build-windows/) under Wine: the
// same libraries run by the Linux build and by romlist.exe give the same
// lists, rows, statuses and report locations; the share modes of another
// Windows program (share_holder.exe) holding the area file meet DOS's
// order of access modes; the README's Windows run, the Task Scheduler's
// task and the release zip's files as the documents give them. Skips, with
// the reason, where Wine or the Windows build is missing.

#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "documents.h"
#include "faults.h"
#include "harness.h"
#include "library.h"
#include "programs.h"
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

// The Windows path of a host path under Wine, whose drive Z: is the root.
std::string WinePath(std::string path)
{
    for (char& c : path) {
        if (c == '/')
            c = '\\';
    }
    return "Z:" + path;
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
    EXPECT_EQ(DocumentBlock("doc/guide.md", "\"C:\\Program Files\\romlist\\romlist-job.exe\" "),
              std::vector<std::string> {"\"" + element("Command") + "\" " + element("Arguments")});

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
