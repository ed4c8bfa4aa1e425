// Names in directories that may be entered but not listed (mode 0333), run
// as the unprivileged user (root lists every directory): the exact and the
// all-capitals spellings are found without a listing, and a name that
// needs the listing is refused as access denied (75), never taken as
// missing, so nothing is made beside a file the run could not see.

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

} // namespace
