// Faults of the host, end to end: full disks, file-size and descriptor
// limits, host errors injected with strace, a read-only file system, an
// unprivileged user, and an area file that another program changes while
// the run goes on. A fault ends the run with its report; what was written
// before it stays, and nothing after it is touched.

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "faults.h"

namespace {

// Areas 1 and 3 on CD 1, 2 and 4 on CD 2, none on CD 3; every list exists
// with old contents, and one above the count.
const std::vector<int> twoCds = {1, 2, 1, 2};
const std::map<int, std::string> oldLists
    = {{1, "old one\r\n"}, {2, "old two\r\n"}, {3, "old three\r\n"}, {4, "above the count\r\n"}};

TEST(Faults, FullDiskIs61)
{
    // The lists: "1\r\n" (3 bytes) for CD 1, "2\r\n3\r\n4\r\n" for CD 2.
    const std::vector<int> offlineCds = {1, 2, 2, 2};
    const std::map<int, std::string> lists = {{2, "old two\r\n"}, {3, "above the count\r\n"}};
    const std::string prlimit = FindProgram("prlimit");
    if (prlimit.empty())
        GTEST_SKIP() << "prlimit is not installed";
    struct Case {
        const char* name;
        int limit; // bytes a file may reach
        std::string listTwo;
    };
    const Case cases[] = {
        // The second CR LF, at 4, is stored one byte of two: the end cuts
        // the list back to its last whole line.
        {"a file-size limit cuts a write short", 5, "2\r\n"},
        // The digits of area 4, at 6, are refused whole: EFBIG, since the
        // file-size signal is ignored.
        {"a file-size limit refuses a write", 6, "2\r\n3\r\n"},
    };
    for (const Case& c : cases) {
        FaultLibrary library(offlineCds, 2, lists);
        RunResult run = RunRomlist(library.root,
                                   Wrapped({prlimit, "--fsize=" + std::to_string(c.limit), "--"}));
        ExpectFaultEnd(library, run, {61, 0, 2, c.listTwo}, c.name);
    }
}

TEST(Faults, TooManyOpenFilesUnderADescriptorLimitIs67)
{
    const std::string prlimit = FindProgram("prlimit");
    if (prlimit.empty())
        GTEST_SKIP() << "prlimit is not installed";
    // Descriptors 0 to 3: the list of CD 1 takes 3, so the area file has
    // none left while that list is open.
    FaultLibrary library(twoCds, 3, oldLists);
    RunResult run = RunRomlist(library.root, Wrapped({prlimit, "--nofile=4", "--"}));
    ExpectFaultEnd(library, run, {67, 1, 1, ""}, "a limit of four descriptors");
}

TEST(Faults, TooManyOpenFilesIs67AtWhicheverOpen)
{
    SKIP_UNLESS(StraceUsable);
    struct Case {
        const char* name;
        std::string path; // under the library's root, or as romlist names it when relative
        std::string injection;
        FaultEnd end;
    };
    const Case cases[] = {
        {"the open of romlist.cfg", "./romlist.cfg", "openat:error=EMFILE", {67, 0, 0}},
        {"the open of the list of CD 2",
         "LISTS/cd2.lst",
         "openat:error=EMFILE",
         {67, 0, 2, "old two\r\n"}},
        // The sixth open is the first record of CD 2. Too many open files is
        // no refusal of the read access: the writing modes are not asked.
        {"the opens of the area file for CD 2",
         "DATA/MWORK/FAREA.DAT",
         "openat:error=EMFILE:when=6+",
         {67, 1, 2, ""}},
    };
    for (const Case& c : cases) {
        FaultLibrary library(twoCds, 3, oldLists);
        // strace compares a relative name as romlist hands it over.
        std::string path
            = c.path.starts_with("./") ? c.path.substr(2) : library.root + "/" + c.path;
        RunResult run = RunRomlist(library.root, Wrapped(StracePrefix({path}, {c.injection})));
        ExpectFaultEnd(library, run, c.end, c.name);
    }
}

TEST(Faults, InjectedHostErrorsEndTheRunWithTheirReport)
{
    SKIP_UNLESS(StraceUsable);
    struct Case {
        const char* name;
        std::vector<std::string> paths; // under the library's root
        std::string injection;
        FaultEnd end;
    };
    const Case cases[] = {
        // Record 3 for CD 2: the eighth read, after the first one and four for CD 1.
        {"EIO on the read of a record",
         {"DATA/MWORK/FAREA.DAT"},
         "pread64,read:error=EIO:when=8",
         {72, 1, 2, "2\r\n"}},
        // A list whose close failed may have lost lines: the run must not
        // go on as if it were whole. Its lines were all handed over.
        {"EIO on the close of a list",
         {"LISTS/cd1.lst"},
         "close:error=EIO",
         {72, 0, 1, "1\r\n3\r\n"}},
        // A list is written only into a regular file of its own, so a full
        // device cannot stand in for a full disk: the write is refused here.
        {"ENOSPC on the first write of a list",
         {"LISTS/cd2.lst"},
         "pwrite64,write:error=ENOSPC:when=1",
         {61, 0, 2, ""}},
        {"EDQUOT on the close of a list",
         {"LISTS/cd2.lst"},
         "close:error=EDQUOT",
         {61, 0, 2, "2\r\n4\r\n"}},
        {"ENOSPC on the cut at the close of a list",
         {"LISTS/cd2.lst"},
         "ftruncate:error=ENOSPC:when=2",
         {61, 0, 2, "2\r\n4\r\n"}},
        // EIO is a read or write fault only on a read or a write.
        // The unlink names the list by its directory's descriptor.
        {"EIO on the deletion of an empty list",
         {"LISTS", "LISTS/cd3.lst"},
         "unlink,unlinkat:error=EIO",
         {57, 0, 3, ""}},
        // The list directory is gone when the run comes to CD 2: every call
        // on the list's name and on the directory finds nothing.
        {"ENOENT on the directory of a list",
         {"LISTS", "LISTS/cd2.lst"},
         "openat,%%stat:error=ENOENT",
         {76, 0, 2, "old two\r\n"}},
    };
    for (const Case& c : cases) {
        FaultLibrary library(twoCds, 3, oldLists);
        std::vector<std::string> paths;
        for (const std::string& path : c.paths)
            paths.push_back(library.root + "/" + path);
        RunResult run = RunRomlist(library.root, Wrapped(StracePrefix(paths, {c.injection})));
        ExpectFaultEnd(library, run, c.end, c.name);
    }
}

TEST(Faults, AreaFileRefusedInEveryModeIs75AfterTheThree)
{
    SKIP_UNLESS(StraceUsable);
    FaultLibrary library(twoCds, 3, oldLists);
    std::string trace = library.root + "/trace";
    RunResult run = RunRomlist(
        library.root, Wrapped(StracePrefix({library.areaFile}, {"openat:error=EACCES"}, trace)));
    ExpectFaultEnd(library, run, {75, 1, 0}, "EACCES on every open");
    // Read-only, then read/write, then write-only, and nothing after: a
    // refusal other than "not found" creates nothing.
    std::vector<std::string> opens = InjectedCalls(trace);
    ASSERT_EQ(opens.size(), 3u) << ReadBytes(trace);
    EXPECT_NE(opens[0].find("O_RDONLY"), std::string::npos) << opens[0];
    EXPECT_NE(opens[1].find("O_RDWR"), std::string::npos) << opens[1];
    EXPECT_NE(opens[2].find("O_WRONLY"), std::string::npos) << opens[2];
    for (const std::string& open : opens)
        EXPECT_EQ(open.find("O_CREAT"), std::string::npos) << open;
}

TEST(Faults, ReadOnlyFileSystem)
{
    SKIP_UNLESS(ReadOnlyMountUsable);
    {
        // Read-only is asked first, and reads.
        FaultLibrary library(twoCds, 3, oldLists);
        RunResult run = RunRomlist(library.root, Wrapped(ReadOnlyMountPrefix(library.data)));
        ExpectFinished(library, run, "the area file on a read-only file system");
    }
    {
        FaultLibrary library(twoCds, 3, oldLists);
        unlink(library.areaFile.c_str());
        library.Snapshot();
        RunResult run = RunRomlist(library.root, Wrapped(ReadOnlyMountPrefix(library.data)));
        ExpectFaultEnd(library, run, {70, 1, 0}, "a missing area file on a read-only file system");
    }
    for (bool listExists : {true, false}) {
        std::map<int, std::string> lists = oldLists;
        if (!listExists)
            lists.erase(1);
        FaultLibrary library(twoCds, 3, lists);
        RunResult run = RunRomlist(library.root, Wrapped(ReadOnlyMountPrefix(library.lists)));
        ExpectFaultEnd(library, run, {70, 0, 1, listExists ? "old one\r\n" : noList},
                       listExists ? "an existing list on a read-only file system"
                                  : "a new list on a read-only file system");
    }
}

// The unprivileged user may write the list directory and the lists, but
// not the area file or its directory.
void PrepareForTheUser(const FaultLibrary& library)
{
    chmod(library.root.c_str(), 0755);
    chmod(library.areaFile.c_str(), 0444);
    ASSERT_EQ(chown(library.lists.c_str(), unprivilegedUser, unprivilegedUser), 0);
    for (int cd = 1; cd <= library.cdCount + 1; ++cd)
        chown(library.List(cd).c_str(), unprivilegedUser, unprivilegedUser);
}

TEST(Faults, AccessDeniedForAnUnprivilegedUser)
{
    SKIP_UNLESS(UnprivilegedUsable);
    // As PrepareForTheUser lays it out, unless a case says otherwise.
    const auto prepare = PrepareForTheUser;
    {
        FaultLibrary library(twoCds, 3, oldLists);
        prepare(library);
        struct stat before;
        ASSERT_EQ(stat(library.areaFile.c_str(), &before), 0);
        RunResult run = RunRomlistUnprivileged(library.root);
        ExpectFinished(library, run, "a read-only area file");
        struct stat after;
        ASSERT_EQ(stat(library.areaFile.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
    {
        FaultLibrary library(twoCds, 3, oldLists);
        prepare(library);
        ASSERT_EQ(chown(library.List(2).c_str(), 0, 0), 0);
        chmod(library.List(2).c_str(), 0444);
        RunResult run = RunRomlistUnprivileged(library.root);
        ExpectFaultEnd(library, run, {75, 0, 2, "old two\r\n"}, "a list that may not be written");
    }
    {
        std::map<int, std::string> lists = oldLists;
        lists.erase(2);
        FaultLibrary library(twoCds, 3, lists);
        prepare(library);
        ASSERT_EQ(chown(library.lists.c_str(), 0, 0), 0);
        RunResult run = RunRomlistUnprivileged(library.root);
        ExpectFaultEnd(library, run, {75, 0, 2, noList},
                       "a new list in a directory that may not be written");
    }
}

// Runs the library's romlist held at the opening of the list of CD 2, after
// the reads of CD 1 and before any of CD 2, makes the change meanwhile (as
// another program would), and lets the run go on to its end.
// The run is romlist's own, or the unprivileged user's.
RunResult RunChangedAtTheListOfCdTwo(FaultLibrary& library,
                                     const std::function<void(FaultLibrary&)>& change,
                                     bool asUser = false)
{
    const std::string trace = library.root + "/trace";
    const std::vector<std::string> prefix = HoldPrefix(library.List(2), trace);
    StartedProgram started = asUser ? StartRomlistUnprivileged(library.root, prefix)
                                    : StartRomlist(library.root, prefix);
    // The row of CD 2 comes after every read for CD 1, before its list opens.
    if (!ReadUntilRow(started, "Processing Offline CD # 2") || !WaitHeld(started.pid, trace)) {
        const std::string seen = started.result.err + DescribeHold(started.pid, trace);
        KillRun(started);
        ADD_FAILURE() << "the run was not held at the list of CD 2: " << seen;
        return started.result;
    }
    change(library);
    ReleaseHeld(started.pid);
    RunResult run = FinishRun(started);
    unlink(trace.c_str());
    return run;
}

// Another program changes the area file between CD 1 and CD 2 and the run
// goes on with the file as it is then.
TEST(Faults, AreaFileChangingUnderTheRun)
{
    SKIP_UNLESS(HoldUsable);
    struct Case {
        const char* name;
        std::vector<int> offlineCds; // before the change
        std::function<void(FaultLibrary&)> change;
        std::string cdOne, cdTwo, cdThree; // "" for a list that must be absent
        std::string areaAfter;             // the area file after the run
    };
    const Case cases[] = {
        // Rewritten in place, and a fifth record added: the count was
        // taken at the start, so only four are visited.
        {"records rewritten",
         {1, 2, 3, 1},
         [](FaultLibrary& library) {
             std::string bytes = AreaFileBytes({3, 2, 2, 1, 3});
             int fd = open(library.areaFile.c_str(), O_WRONLY | O_CLOEXEC);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
             close(fd);
         },
         "1\r\n4\r\n",
         "2\r\n3\r\n",
         "1\r\n",
         AreaFileBytes({3, 2, 2, 1, 3})},
        // An updater's new file put in place with a rename: the run reads
        // the new one from CD 2 on.
        {"file replaced",
         {1, 2, 2, 1},
         [](FaultLibrary& library) {
             WriteBytes(library.data + "/MWORK/new.dat", AreaFileBytes({2, 1, 2, 3}));
             ASSERT_EQ(rename((library.data + "/MWORK/new.dat").c_str(), library.areaFile.c_str()),
                       0);
         },
         "1\r\n4\r\n",
         "1\r\n3\r\n",
         "4\r\n",
         AreaFileBytes({2, 1, 2, 3})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultLibrary library(
            c.offlineCds, 3,
            {{2, "old two\r\n"}, {3, "old three\r\n"}, {4, "above the count\r\n"}});
        RunResult run = RunChangedAtTheListOfCdTwo(library, c.change);

        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(LogRows(run.err), FinishedRows(3));
        auto expected = [](const std::string& contents) {
            return contents.empty() ? std::nullopt : std::optional<std::string>(contents);
        };
        EXPECT_EQ(EntryState(library.List(1)), expected(c.cdOne));
        EXPECT_EQ(EntryState(library.List(2)), expected(c.cdTwo));
        EXPECT_EQ(EntryState(library.List(3)), expected(c.cdThree));
        EXPECT_EQ(EntryState(library.List(4)), "above the count\r\n");
        EXPECT_EQ(EntryState(library.areaFile), c.areaAfter);
    }
}

// The area file replaced between two CDs by a file that is the next list
// under another name: the list's open takes the area file as it stands then
// and refuses the list before its cut, which would empty the new area file.
// Removed between two CDs (an updater's delete and copy caught in the
// middle): the open after the count does not make it again, which would
// read every counted record as zeros and delete every later list. Cut in
// place between two CDs (a copy over it truncates it first): a record
// counted at the start that comes back short ends the run with 62 at its
// read, never read as zeros, which would delete every later list too.
TEST(Faults, AreaFileReplacedOrRemovedBetweenCds)
{
    SKIP_UNLESS(HoldUsable);
    struct Case {
        const char* name;
        std::function<void(FaultLibrary&)> change;
        FaultEnd end;
        long location;
        const char* detail = nullptr; // the detail line's end after the area file's path
    };
    const Case cases[] = {
        {"replaced by a file that is the list of CD 2",
         [](FaultLibrary& library) {
             const std::string fresh = library.data + "/MWORK/new.dat";
             ASSERT_EQ(link(library.List(2).c_str(), fresh.c_str()), 0);
             ASSERT_EQ(rename(fresh.c_str(), library.areaFile.c_str()), 0);
         },
         {75, 0, 2, "old two\r\n"},
         272},
        // The list of CD 2 was opened and cut before the first record.
        {"removed",
         [](FaultLibrary& library) { ASSERT_EQ(unlink(library.areaFile.c_str()), 0); },
         {53, 1, 2, ""},
         65568},
        // CD 2's list holds the line of record 2 when record 3 is read.
        {"cut in place in the middle of record 3",
         [](FaultLibrary& library) {
             ASSERT_EQ(truncate(library.areaFile.c_str(), 2 * 4096 + 1272), 0);
         },
         {62, 1, 2, "2\r\n"},
         65584,
         ": record 3 of the 4 counted lies past its end now (the file changed under the run)"},
        {"cut in place to nothing",
         [](FaultLibrary& library) { ASSERT_EQ(truncate(library.areaFile.c_str(), 0), 0); },
         {62, 1, 2, ""},
         65584,
         ": record 1 of the 4 counted lies past its end now (the file changed under the run)"},
    };
    std::string why;
    const bool unprivileged = UnprivilegedUsable(why);
    for (const Case& c : cases) {
        for (bool asUser : {false, true}) {
            if (asUser && !unprivileged)
                continue;
            const std::string name
                = std::string(c.name) + (asUser ? ", as the unprivileged user" : ", as root");
            FaultLibrary library(
                {1, 2, 2, 1}, 3,
                {{2, "old two\r\n"}, {3, "old three\r\n"}, {4, "above the count\r\n"}});
            if (asUser)
                PrepareForTheUser(library);
            const std::string configPath = library.root + "/romlist.cfg";
            const std::optional<std::string> config = EntryState(configPath);
            RunResult run = RunChangedAtTheListOfCdTwo(
                library,
                [&](FaultLibrary& changed) {
                    c.change(changed);
                    changed.Snapshot(); // the lists as they were, the area file as it is now
                },
                asUser);
            ExpectFaultEnd(library, run, c.end, name);
            int number = 0;
            long location = 0;
            if (ParseReport(LogRows(run.err).back(), number, location)) {
                EXPECT_EQ(location, c.location) << name;
            }
            if (c.detail != nullptr) {
                EXPECT_EQ(DetailLine(run.err),
                          "romlist: reading a record of the area file: " + library.areaFile
                              + c.detail)
                    << name;
            }
            EXPECT_EQ(EntryState(configPath), config) << name;
        }
    }
    if (!unprivileged)
        GTEST_SKIP() << "ran as root only: " << why;
}

// A file that can be read is never opened for writing: a whole run as root,
// who may write it, opens the area file read-only every time.
TEST(Faults, TheAreaFileIsOpenedReadOnlyWheneverItCanBeRead)
{
    SKIP_UNLESS(StraceUsable);
    FaultLibrary library(twoCds, 3, oldLists);
    const std::string trace = library.root + "/trace";
    RunResult run = RunRomlist(library.root, Wrapped(StracePrefix({library.areaFile}, {}, trace)));
    ExpectFinished(library, run, "a whole run, traced");
    int opens = 0;
    std::istringstream traced(ReadBytes(trace));
    for (std::string line; std::getline(traced, line);) {
        if (line.find("open") == std::string::npos || line.find("FAREA.DAT") == std::string::npos)
            continue;
        ++opens;
        EXPECT_NE(line.find("O_RDONLY"), std::string::npos) << line;
        EXPECT_EQ(line.find("O_RDWR"), std::string::npos) << line;
        EXPECT_EQ(line.find("O_WRONLY"), std::string::npos) << line;
    }
    // The count's open, and one for every record of the three CDs.
    EXPECT_EQ(opens, 1 + 3 * 4) << ReadBytes(trace);
    unlink(trace.c_str());
}

// An area file that may only be written (mode 0222, for a user who is not
// root): it opens write-only after read-only and read/write are refused,
// and its read is refused, the detail line saying what was wrong, not the
// text of a refused open.
TEST(Faults, AnAreaFileThatMayOnlyBeWrittenSaysWhatWasWrong)
{
    SKIP_UNLESS(UnprivilegedUsable);
    FaultLibrary library(twoCds, 3, oldLists);
    PrepareForTheUser(library);
    ASSERT_EQ(chown(library.areaFile.c_str(), unprivilegedUser, unprivilegedUser), 0);
    chmod(library.areaFile.c_str(), 0222);
    RunResult run = RunRomlistUnprivileged(library.root);
    ExpectFaultEnd(library, run, {75, 1, 0}, "a write-only area file");
    EXPECT_EQ(LogRows(run.err).back(), "Error 75 at pgm-ctr: 65584");
    EXPECT_EQ(DetailLine(run.err),
              "romlist: reading a record of the area file: " + library.areaFile
                  + ": a read through a handle open for writing only (the file may be written, "
                    "not read)");
}

// The list directory replaced by a link to another directory between the
// close of an empty list and its delete (the run held as the close
// returns): the stranger of that name is not deleted, the list the run
// wrote stays, and the run ends with 75 at the delete.
TEST(Faults, AnEmptyListWhoseNameNamesAnotherFileNowIsNotDeleted)
{
    SKIP_UNLESS(HoldUsable);
    FaultLibrary library(twoCds, 3, oldLists);
    const std::string other = library.root + "/OTHER";
    ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
    WriteBytes(other + "/cd3.lst", "a stranger\r\n");
    const std::string trace = library.root + "/trace";
    StartedProgram started
        = StartRomlist(library.root, HoldPrefixAt(library.List(3), "close", 1, trace));
    if (!ReadUntilRow(started, "Processing Offline CD # 3") || !WaitHeld(started.pid, trace)) {
        const std::string seen = started.result.err + DescribeHold(started.pid, trace);
        KillRun(started);
        FAIL() << "the run was not held at the close of the list of CD 3: " << seen;
    }
    ASSERT_EQ(rename(library.lists.c_str(), (library.root + "/LISTS.written").c_str()), 0);
    ASSERT_EQ(symlink(other.c_str(), library.lists.c_str()), 0);
    ReleaseHeld(started.pid);
    RunResult run = FinishRun(started);
    EXPECT_EQ(run.status, 75) << run.err;
    const std::vector<std::string> rows = LogRows(run.err);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), "Error 75 at pgm-ctr: 336");
    EXPECT_EQ(DetailLine(run.err),
              "romlist: deleting an empty list: " + library.lists
                  + "/cd3.lst: the name names another file now than the list written, so it is "
                    "not deleted");
    EXPECT_EQ(ReadBytes(other + "/cd3.lst"), "a stranger\r\n");
    EXPECT_EQ(ReadBytes(library.root + "/LISTS.written/cd3.lst"), "");
    EXPECT_EQ(ReadBytes(library.root + "/LISTS.written/cd1.lst"), library.FinalList(1));
    EXPECT_EQ(ReadBytes(library.root + "/LISTS.written/cd2.lst"), library.FinalList(2));
}

// A library in the lower layer of an overlay (a container's image): a run
// that only reads the area file leaves no copy of it in the upper layer, as
// an open for writing would (the whole file, copied up at the first open).
TEST(Faults, AnAreaFileInAnOverlaysLowerLayerIsNotCopiedUp)
{
    const std::string mount = FindProgram("mount");
    if (geteuid() != 0 || mount.empty())
        GTEST_SKIP() << "an overlay mount needs root and mount";
    TempDir layers;
    for (const char* dir : {"lower", "upper", "work", "merged"})
        ASSERT_EQ(mkdir((layers / dir).c_str(), 0755), 0);
    const std::string lower = layers / "lower";
    ASSERT_EQ(mkdir((lower + "/DATA").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((lower + "/DATA/MWORK").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((lower + "/LISTS").c_str(), 0755), 0);
    const std::string area = AreaFileBytes(twoCds);
    WriteBytes(lower + "/DATA/MWORK/FAREA.DAT", area);
    WriteConfig(lower, "DATA", "LISTS", "3");
    const std::string merged = layers / "merged";
    RunResult mounted = RunProgram(
        {mount, "-t", "overlay", "overlay", "-o",
         "lowerdir=" + lower + ",upperdir=" + (layers / "upper") + ",workdir=" + (layers / "work"),
         merged},
        RunOptions {});
    if (mounted.status != 0)
        GTEST_SKIP() << "no overlay mount here: " << mounted.err;
    RunResult run = RunRomlist(merged);
    RunProgram({FindProgram("umount"), merged}, RunOptions {});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(LogRows(run.err), FinishedRows(3));
    EXPECT_FALSE(EntryState(layers / "upper/DATA/MWORK/FAREA.DAT")) << "copied up";
    EXPECT_EQ(ReadBytes(layers / "upper/LISTS/cd1.lst"), "1\r\n3\r\n");
    EXPECT_EQ(ReadBytes(lower + "/DATA/MWORK/FAREA.DAT"), area);
}

} // namespace
