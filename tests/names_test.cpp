// Names in directories that may be entered but not listed (mode 0333), run
// as the unprivileged user (root lists every directory): the exact and the
// all-capitals spellings are found without a listing, and a name that
// needs the listing is refused as access denied (75), never taken as
// missing, so nothing is made beside a file the run could not see. The same
// holds for a listing that fails while it is opened, read or closed (a
// failing disk, a stale mount), as root and as the unprivileged user.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>

#include "faults.h"
#include "layout.h"

namespace {

struct Case {
    const char* name;
    std::function<void(Layout&)> lay;
    // What the run changes in the tree laid out; nothing else may change.
    std::function<void(const Layout&, Tree&)> change;
    int cdCount;
    int number;  // 0: the run finishes
    int reached; // for a report: the CDs whose progress row is shown
    int module;
};

TEST(Names, DirectoriesThatCannotBeListed)
{
    std::string why;
    if (!UnprivilegedUsable(why))
        GTEST_SKIP() << why;
    const mode_t created = NewFileMode();
    const Case cases[] = {
        {"a list spelled in capitals, its directory not listable",
         [](Layout& l) {
             l.Library({1}, 1);
             l.File("LISTS/CD1.LST", "OLD\r\n", 0644, true);
             l.Directory("LISTS", 0333, true);
         },
         [](const Layout&, Tree& t) { t["LISTS/CD1.LST"].contents = "1\r\n"; }, 1, 0, 0, 0},
        {"ROMLIST.CFG in capitals in a current directory not listable",
         [](Layout& l) {
             l.Library({2, 1}, 2);
             std::filesystem::rename(l / "romlist.cfg", l / "ROMLIST.CFG");
             chmod(l.root.c_str(), 0333);
         },
         [created](const Layout&, Tree& t) {
             t["LISTS/cd1.lst"] = RegularFile("2\r\n", created);
             t["LISTS/cd2.lst"] = RegularFile("1\r\n", created);
         },
         2, 0, 0, 0},
        // A link to nothing is an entry of the exact spelling, though its
        // open says "no such file": the name is that entry, missing, as in
        // a directory that may be listed, never refused for the listing.
        {"romlist.cfg a link to nothing in a current directory not listable",
         [](Layout& l) {
             l.Library({1}, 1);
             std::filesystem::remove(l / "romlist.cfg");
             l.Link("romlist.cfg", "nowhere", true);
             chmod(l.root.c_str(), 0333);
         },
         [](const Layout&, Tree&) {}, 1, 53, 0, 0},
        {"romlist.cfg a link to nothing in a current directory that may be listed",
         [](Layout& l) {
             l.Library({1}, 1);
             std::filesystem::remove(l / "romlist.cfg");
             l.Link("romlist.cfg", "nowhere", true);
         },
         [](const Layout&, Tree&) {}, 1, 53, 0, 0},
        // The area file cannot be told from a missing one: it must not be
        // created anew, which would empty every list.
        {"farea.dat in lower case in an MWORK not listable",
         [](Layout& l) {
             l.Library({1, 2}, 2);
             std::filesystem::rename(l / "DATA/MWORK/FAREA.DAT", l / "DATA/MWORK/farea.dat");
             l.File("LISTS/cd1.lst", "1\r\n", 0644, true);
             l.File("LISTS/cd2.lst", "2\r\n", 0644, true);
             l.Directory("DATA/MWORK", 0333, true);
         },
         [](const Layout&, Tree&) {}, 2, 75, 0, 1},
        {"a new list in a list directory not listable",
         [](Layout& l) {
             l.Library({1}, 1);
             l.Directory("LISTS", 0333, true);
         },
         [](const Layout&, Tree&) {}, 1, 75, 1, 0},
        {"FAREA.DAT in capitals in an MWORK not listable",
         [](Layout& l) {
             l.Library({0, 1}, 1);
             l.Directory("DATA/MWORK", 0333, true);
         },
         [created](const Layout&, Tree& t) { t["LISTS/cd1.lst"] = RegularFile("2\r\n", created); },
         1, 0, 0, 0},
        // TOP may not be listed; the base below it is spelled "data".
        {"the base directory found in capitals below a directory not listable",
         [](Layout& l) {
             l.Directory("TOP/DATA/MWORK");
             l.File("TOP/DATA/MWORK/FAREA.DAT", AreaFileBytes({1}));
             l.Directory("TOP", 0333, true);
             l.Directory("LISTS", 0755, true);
             l.Config(l / "TOP/data", l / "LISTS", 1);
         },
         [created](const Layout&, Tree& t) { t["LISTS/cd1.lst"] = RegularFile("1\r\n", created); },
         1, 0, 0, 0},
        {"the base directory spelled otherwise below a directory not listable",
         [](Layout& l) {
             l.Directory("TOP/Data/MWORK", 0777, true);
             l.File("TOP/Data/MWORK/FAREA.DAT", AreaFileBytes({1}));
             l.Directory("TOP", 0333, true);
             l.Directory("LISTS", 0755, true);
             l.File("LISTS/cd1.lst", "1\r\n", 0644, true);
             l.Config(l / "TOP/data", l / "LISTS", 1);
         },
         [](const Layout&, Tree&) {}, 1, 75, 0, 1},
        {"a list directory spelled otherwise below a directory not listable",
         [](Layout& l) {
             l.Library({1}, 1);
             l.Directory("TOP/Lists", 0777, true);
             l.File("TOP/Lists/cd1.lst", "old\r\n", 0644, true);
             l.Directory("TOP", 0333, true);
             l.Config(l / "DATA", l / "TOP/lists", 1);
         },
         [](const Layout&, Tree&) {}, 1, 75, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout layout;
        c.lay(layout);
        Tree expected = ReadTree(layout.root);
        c.change(layout, expected);
        RunResult run = RunIn(layout, true);
        if (c.number == 0)
            ExpectFinishedRun(run, c.cdCount);
        else
            ExpectReportEnd(run, c.reached, c.number, c.module);
        EXPECT_EQ(TreeDifferences(expected, ReadTree(layout.root)), "");
    }
}

// A library whose area file and list of CD 2 are spelled in lower and mixed
// case, so that their names need a listing; the list of CD 1 is spelled as
// the run spells it, the one of CD 3 (no areas) exists too.
void LayMisspelled(Layout& l)
{
    l.Library({1, 2, 1}, 3);
    std::filesystem::rename(l / "DATA/MWORK/FAREA.DAT", l / "DATA/MWORK/farea.dat");
    l.File("LISTS/cd1.lst", "old one\r\n", 0644, true);
    l.File("LISTS/Cd2.LST", "old two\r\n", 0644, true);
    l.File("LISTS/cd3.lst", "old three\r\n", 0644, true);
}

TEST(Names, AListingThatFailsRefusesTheName)
{
    SKIP_UNLESS(StraceUsable);
    std::string why;
    const bool unprivileged = UnprivilegedUsable(why);
    struct Failure {
        const char* name;
        const char* directory; // the listing that fails
        std::string injection;
        int number;
        long location;
        int reached;
    };
    const Failure cases[] = {
        // EIO while a listing is read is a read fault, as for any read.
        {"EIO reading the area file's directory", "DATA/MWORK", "getdents64:error=EIO", 72, 65568,
         0},
        {"EIO reading the list directory", "LISTS", "getdents64:error=EIO", 72, 272, 2},
        {"ESTALE reading the list directory", "LISTS", "getdents64:error=ESTALE", 71, 272, 2},
        {"EIO after the first entries", "DATA/MWORK", "getdents64:error=EIO:when=2+", 72, 65568, 0},
        // EIO on an open is a general failure; the close of what was only
        // read is a read.
        {"EIO opening the area file's directory", "DATA/MWORK", "openat:error=EIO", 57, 65568, 0},
        {"EIO closing the list directory", "LISTS", "close:error=EIO", 72, 272, 2},
    };
    for (const Failure& c : cases) {
        for (bool asUser : {false, true}) {
            if (asUser && !unprivileged)
                continue;
            SCOPED_TRACE(std::string(c.name)
                         + (asUser ? ", as the unprivileged user" : ", as root"));
            Layout layout;
            LayMisspelled(layout);
            Tree expected = ReadTree(layout.root);
            // Nothing is made beside an entry the run could not see, and no
            // list is deleted: only the lists finished before are written.
            if (c.reached == 2)
                expected["LISTS/cd1.lst"].contents = "1\r\n3\r\n";
            const std::vector<std::string> prefix
                = StracePrefix({layout / c.directory}, {c.injection});
            RunResult run = asUser ? RunRomlistUnprivileged(layout.root, prefix)
                                   : RunRomlist(layout.root, Wrapped(prefix));
            ExpectReportEnd(run, c.reached, c.number, static_cast<int>(c.location / 65536));
            int number = 0;
            long location = 0;
            ParseReport(LogRows(run.err).back(), number, location);
            EXPECT_EQ(location, c.location) << run.err;
            EXPECT_EQ(TreeDifferences(expected, ReadTree(layout.root)), "");
        }
    }
    if (!unprivileged)
        GTEST_SKIP() << "ran as root only: " << why;
}

} // namespace
