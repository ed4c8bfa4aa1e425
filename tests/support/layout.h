// A library laid out entry by entry, for the suites that try romlist on
// directories it may not list and on entries that are not what their names
// say: the layout, the run as root or as the unprivileged user, and the
// checks of how the run ended.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "harness.h"
#include "tree.h"

struct Layout {
    Layout(); // an empty root that the unprivileged user may enter and list

    TempDir dir;
    std::string root; // dir.path, resolved
    std::string operator/(const std::string& relative) const { return root + "/" + relative; }

    // Each entry gets exactly the mode given, whatever the umask; userOwns
    // gives it to the unprivileged user (with lchown, so a link itself)
    // where the tests run as root.
    void Directory(const std::string& relative, mode_t mode = 0755, bool userOwns = false);
    void File(const std::string& relative, const std::string& bytes, mode_t mode = 0644,
              bool userOwns = false);
    void Link(const std::string& relative, const std::string& target, bool userOwns = false);
    // romlist.cfg in the root: the base and list directories as given.
    void Config(const std::string& baseDir, const std::string& listDir, int cdCount);
    // The usual library: DATA/MWORK/FAREA.DAT with the records' offlineCds,
    // LISTS owned by the user, and romlist.cfg naming them.
    void Library(const std::vector<int>& offlineCds, int cdCount);
};

// The mode of a file that romlist creates: 0666 less the umask that the run
// inherits from the tests.
mode_t NewFileMode();

// Runs romlist in the layout's root, as the unprivileged user or as the
// tests' own user (root, where the tests run as root).
RunResult RunIn(const Layout& layout, bool unprivileged);

// The run showed every progress row, "Finished!", and ended with status 0.
void ExpectFinishedRun(const RunResult& run, int cdCount);

// The run showed the progress rows of the CDs 1 to reached, then the empty
// row and the report of error number at a location of the module, and ended
// with that number as its status.
void ExpectReportEnd(const RunResult& run, int reached, int number, int module);
