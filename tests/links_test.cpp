// Entries that are not what their names say, end to end, as root and as the
// unprivileged user: a list that is a link (symbolic or hard) to the area
// file, to romlist.cfg or to anything else, a dangling link, a FIFO, a
// socket, a block device; an area file that is a FIFO, a socket or a
// character device. A list is written only into a regular file of its own,
// and anything else is refused with 75 and left exactly as it was; every
// entry under the test root is checked before and after.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "faults.h"
#include "layout.h"
#include "socket.h"

namespace {

// Areas 1 on CD 1 and 2 on CD 2; the list of CD 2 exists with old lines.
// Everything the run could write is the user's, so that a write that must
// not happen would happen as either user.
void LayLibrary(Layout& l)
{
    l.Directory("DATA");
    l.Directory("DATA/MWORK");
    l.File("DATA/MWORK/FAREA.DAT", AreaFileBytes({1, 2}), 0644, true);
    l.Directory("LISTS", 0755, true);
    l.File("LISTS/cd2.lst", "old two\r\n", 0644, true);
    l.Config(l / "DATA", l / "LISTS", 2);
    chown((l / "romlist.cfg").c_str(), unprivilegedUser, unprivilegedUser);
    l.Directory("OPEN", 0755, true);
    l.File("outside.txt", "precious\r\n", 0644, true);
}

struct End {
    int number;  // 0: the run finishes
    int reached; // the CDs whose progress row the report follows
    int module;
    long location = -1; // the report's exact location, where the case gives it
};
constexpr End finished {0, 0, 0};
constexpr End refusedAtTheFirstList {75, 1, 0};
constexpr End refusedAtTheAreaFile {75, 0, 1};

struct Case {
    const char* name;
    std::function<void(Layout&)> lay; // after LayLibrary
    std::function<void(const Layout&, Tree&)> change;
    End end;
    bool needsRoot = false; // it gives entries to other users
};

void Unchanged(const Layout&, Tree&) { }

// Lays the case out afresh for each user, runs it and checks the end and
// every entry under the root.
void RunCase(const Case& c, bool unprivileged)
{
    SCOPED_TRACE(std::string(c.name) + (unprivileged ? ", as the unprivileged user" : ", as root"));
    Layout layout;
    LayLibrary(layout);
    c.lay(layout);
    Tree expected = ReadTree(layout.root);
    c.change(layout, expected);
    RunResult run = RunIn(layout, unprivileged);
    if (c.end.number == 0)
        ExpectFinishedRun(run, 2);
    else
        ExpectReportEnd(run, c.end.reached, c.end.number, c.end.module);
    int number = 0;
    long location = -1;
    if (c.end.location >= 0 && ParseReport(LogRows(run.err).back(), number, location)) {
        EXPECT_EQ(location, c.end.location) << run.err;
    }
    EXPECT_EQ(TreeDifferences(expected, ReadTree(layout.root)), "");
}

bool UnprivilegedRuns()
{
    std::string why;
    return UnprivilegedUsable(why);
}

// Every case as the tests' own user (root, where they run as root) and
// then, where that can be done here, as the unprivileged user; a case that
// needs root is left out without it.
template<std::size_t count> void RunCases(const Case (&cases)[count])
{
    const bool root = geteuid() == 0;
    const bool unprivileged = UnprivilegedRuns();
    std::string leftOut;
    for (const Case& c : cases) {
        if (c.needsRoot && !root) {
            leftOut += std::string(leftOut.empty() ? "" : "; ") + c.name;
            continue;
        }
        RunCase(c, false);
        if (unprivileged)
            RunCase(c, true);
    }
    if (!leftOut.empty())
        GTEST_SKIP() << "not root: ran as this user only, without the cases that need root ("
                     << leftOut << ")";
    if (!unprivileged)
        GTEST_SKIP() << "ran as this user only: the unprivileged user is not usable here";
}

TEST(Links, AListThatIsNotARegularFileOfItsOwnIsRefused)
{
    const std::string list = "LISTS/cd1.lst";
    const Case cases[] = {
        {"a hard link to the area file",
         [&](Layout& l) {
             ASSERT_EQ(link((l / "DATA/MWORK/FAREA.DAT").c_str(), (l / list).c_str()), 0);
         },
         Unchanged, refusedAtTheFirstList},
        {"a symbolic link to the area file",
         [&](Layout& l) { l.Link(list, l / "DATA/MWORK/FAREA.DAT", true); }, Unchanged,
         refusedAtTheFirstList},
        {"a hard link to romlist.cfg",
         [&](Layout& l) { ASSERT_EQ(link((l / "romlist.cfg").c_str(), (l / list).c_str()), 0); },
         Unchanged, refusedAtTheFirstList},
        {"a symbolic link to romlist.cfg", [&](Layout& l) { l.Link(list, "../romlist.cfg", true); },
         Unchanged, refusedAtTheFirstList},
        {"a symbolic link to a file outside the list directory",
         [&](Layout& l) { l.Link(list, l / "outside.txt", true); }, Unchanged,
         refusedAtTheFirstList},
        {"a dangling link",
         [&](Layout& l) { l.Link(list, l / "OPEN/made-through-the-link", true); }, Unchanged,
         refusedAtTheFirstList},
        {"a FIFO", [&](Layout& l) { ASSERT_EQ(mkfifo((l / list).c_str(), 0666), 0); }, Unchanged,
         refusedAtTheFirstList},
        {"a socket", [&](Layout& l) { ASSERT_TRUE(MakeSocket(l / list)); }, Unchanged,
         refusedAtTheFirstList},
        // Anyone may put a link into a directory with the sticky bit that
        // all may write; the run must not follow it, whoever owns it.
        {"a symbolic link of another user in a sticky directory",
         [&](Layout& l) {
             l.Directory("LISTS", 01777);
             ASSERT_EQ(chown((l / "LISTS").c_str(), 0, 0), 0);
             chmod((l / "outside.txt").c_str(), 0666);
             l.Link(list, l / "outside.txt");
             ASSERT_EQ(lchown((l / list).c_str(), unprivilegedUser - 1, unprivilegedUser - 1), 0);
         },
         Unchanged, refusedAtTheFirstList, true},
        // The sysop configured it: a list directory that is a link is
        // followed.
        {"a list directory that is a symbolic link",
         [](Layout& l) {
             l.Link("LINKED", "LISTS");
             l.Config(l / "DATA", l / "LINKED", 2);
         },
         [](const Layout&, Tree& t) {
             t["LISTS/cd1.lst"] = RegularFile("1\r\n", NewFileMode());
             t["LISTS/cd2.lst"].contents = "2\r\n";
         },
         finished},
    };
    RunCases(cases);
}

// Two list names that are one file: the later list is refused before
// anything is cut, so the earlier one keeps the lines of its own CD (on
// every name of it). A list deleted by the run no longer counts. A list
// hard-linked to a file outside the run is written in place, as any
// in-place write is: every name of that file changes.
TEST(Links, ListsThatShareAFile)
{
    const Case cases[] = {
        {"the lists of CD 1 and CD 2 one file",
         [](Layout& l) {
             ASSERT_EQ(link((l / "LISTS/cd2.lst").c_str(), (l / "LISTS/cd1.lst").c_str()), 0);
         },
         [](const Layout&, Tree& t) {
             t["LISTS/cd1.lst"].contents = "1\r\n";
             t["LISTS/cd2.lst"].contents = "1\r\n";
         },
         {75, 2, 0, 272}},
        {"the lists of CD 1 and CD 2 one file, CD 1 without areas",
         [](Layout& l) {
             l.File("DATA/MWORK/FAREA.DAT", AreaFileBytes({2, 2}), 0644, true);
             ASSERT_EQ(link((l / "LISTS/cd2.lst").c_str(), (l / "LISTS/cd1.lst").c_str()), 0);
         },
         [](const Layout&, Tree& t) {
             t.erase("LISTS/cd1.lst");
             t["LISTS/cd2.lst"].contents = "1\r\n2\r\n";
         },
         finished},
        {"a list that is a hard link to a file outside the run",
         [](Layout& l) {
             ASSERT_EQ(link((l / "outside.txt").c_str(), (l / "LISTS/cd1.lst").c_str()), 0);
         },
         [](const Layout&, Tree& t) {
             t["LISTS/cd1.lst"].contents = "1\r\n";
             t["outside.txt"].contents = "1\r\n";
             t["LISTS/cd2.lst"].contents = "2\r\n";
         },
         finished},
    };
    RunCases(cases);
}

// A FIFO that a reader holds opens for writing at once: the look at what
// it is refuses it before a line is written, and the reader gets nothing.
TEST(Links, AListThatIsAFifoWithAReaderGetsNothing)
{
    for (bool unprivileged : {false, true}) {
        if (unprivileged && !UnprivilegedRuns())
            GTEST_SKIP() << "the unprivileged user is not usable here";
        SCOPED_TRACE(unprivileged ? "as the unprivileged user" : "as root");
        Layout layout;
        LayLibrary(layout);
        const std::string fifo = layout / "LISTS/cd1.lst";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
        const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        const Tree before = ReadTree(layout.root);
        RunResult run = RunIn(layout, unprivileged);
        ExpectReportEnd(run, 1, 75, 0);
        char buffer[64];
        EXPECT_EQ(read(reader, buffer, sizeof buffer), 0); // no writer left, and nothing written
        close(reader);
        EXPECT_EQ(TreeDifferences(before, ReadTree(layout.root)), "");
    }
}

// A loop device over a file under the test root: what the device is written
// shows in the file.
struct LoopDevice {
    explicit LoopDevice(const std::string& backing)
    {
        const std::string losetup = FindProgram("losetup");
        if (losetup.empty() || geteuid() != 0) {
            why = "no losetup, or not root";
            return;
        }
        RunResult attached = RunProgram({losetup, "--find", "--show", backing}, RunOptions {});
        if (attached.status != 0 || attached.out.empty()) {
            why = "no loop device here: " + attached.err;
            return;
        }
        device = attached.out.substr(0, attached.out.find('\n'));
    }
    ~LoopDevice()
    {
        if (!device.empty())
            RunProgram({FindProgram("losetup"), "--detach", device}, RunOptions {});
    }
    std::string device;
    std::string why;
};

TEST(Links, AListThatIsALinkToABlockDeviceIsRefused)
{
    Layout layout;
    LayLibrary(layout);
    std::string sectors(65536, '\0');
    for (std::size_t i = 0; i < sectors.size(); ++i)
        sectors[i] = static_cast<char>('a' + i % 26);
    layout.File("disk.img", sectors, 0666, true);
    LoopDevice loop(layout / "disk.img");
    if (loop.device.empty())
        GTEST_SKIP() << loop.why;
    layout.Link("LISTS/cd1.lst", loop.device, true);
    for (bool unprivileged : {false, true}) {
        if (unprivileged && !UnprivilegedRuns())
            continue;
        SCOPED_TRACE(unprivileged ? "as the unprivileged user" : "as root");
        const Tree before = ReadTree(layout.root);
        RunResult run = RunIn(layout, unprivileged);
        ExpectReportEnd(run, 1, 75, 0);
        EXPECT_EQ(TreeDifferences(before, ReadTree(layout.root)), "");
        EXPECT_EQ(ReadBytes(layout / "disk.img"), sectors);
    }
}

// The area file must have positions: a FIFO or a socket is refused at its
// open and never read (a FIFO the run holds open would never end); a
// character device reads as it always did, as a file of length 0.
TEST(Links, AnAreaFileWithoutPositionsIsRefusedAtItsOpen)
{
    const std::string area = "DATA/MWORK/FAREA.DAT";
    const Case cases[] = {
        {"a FIFO",
         [&](Layout& l) {
             ASSERT_EQ(unlink((l / area).c_str()), 0);
             ASSERT_EQ(mkfifo((l / area).c_str(), 0666), 0);
         },
         Unchanged, refusedAtTheAreaFile},
        // Read/write refused: the read-only open of a FIFO must not wait
        // for a writer either.
        {"a FIFO that may only be read",
         [&](Layout& l) {
             ASSERT_EQ(unlink((l / area).c_str()), 0);
             ASSERT_EQ(mkfifo((l / area).c_str(), 0444), 0);
             chmod((l / area).c_str(), 0444);
         },
         Unchanged, refusedAtTheAreaFile},
        {"a socket",
         [&](Layout& l) {
             ASSERT_EQ(unlink((l / area).c_str()), 0);
             ASSERT_TRUE(MakeSocket(l / area));
         },
         Unchanged, refusedAtTheAreaFile},
        {"a link to /dev/zero",
         [&](Layout& l) {
             ASSERT_EQ(unlink((l / area).c_str()), 0);
             l.Link(area, "/dev/zero");
         },
         [](const Layout&, Tree& t) { t.erase("LISTS/cd2.lst"); }, finished},
    };
    RunCases(cases);
}

} // namespace
