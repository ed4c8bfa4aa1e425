// The library of the end-to-end suites: romlist.cfg, the area file and the
// list directory in a fresh directory, what stood there before the run, and
// the lists a whole run must leave.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"

// DATA/MWORK/FAREA.DAT (record j has offlineCd offlineCds[j-1]), LISTS, and
// a romlist.cfg naming both with the count cdCount; the lists of oldLists
// exist before the run. Paths are free of symbolic links, as strace -P
// compares them with the paths of open descriptors.
struct Library {
    Library(const std::vector<int>& offlineCds, int cdCount,
            const std::map<int, std::string>& oldLists = {});

    TempDir dir;
    std::string root;     // dir.path, resolved
    std::string data;     // the base directory of the configuration
    std::string areaFile; // data + /MWORK/FAREA.DAT
    std::string lists;    // the list directory of the configuration
    std::vector<int> offlineCds;
    int cdCount;

    std::string List(int cd) const;
    // romlist run in the library, with no terminal.
    RunResult Run(const RunOptions& options = {}) const;

    // Keeps what stands now at the area file and at the lists 1 to
    // cdCount + 1, for the checks. The constructor takes it; a test that
    // changes the library afterwards takes it again.
    void Snapshot();
    std::optional<std::string> areaBefore;
    std::map<int, std::optional<std::string>> before;

    // The lines of the areas on CD cd, in the order the run writes them.
    std::string FinalList(int cd) const;
    // The texts the run hands to the host for list cd: the digits and then
    // the CR LF of every line.
    std::vector<std::string> ListWrites(int cd) const;
};
