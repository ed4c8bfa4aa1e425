/*
 * Lays out a library, records what stands there before a run, and works out the lists that a whole
 * run must leave. The expected lists are computed from offlineCds and cdCount, not read from the
 * files, so a test that changes one side must keep the other in step.
 */
#include "library.h"

#include <filesystem>

Library::Library(const std::vector<int>& cds, int count, const std::map<int, std::string>& oldLists)
    : root(std::filesystem::canonical(dir.path).string())
    , data(root + "/DATA")
    , areaFile(data + "/MWORK/FAREA.DAT")
    , lists(root + "/LISTS")
    , offlineCds(cds)
    , cdCount(count)
{
    MakeDirectory(data + "/MWORK");
    MakeDirectory(lists);
    WriteBytes(areaFile, AreaFileBytes(offlineCds));
    WriteConfig(root, data, lists, std::to_string(cdCount));
    for (const auto& [cd, contents] : oldLists)
        WriteBytes(List(cd), contents);
    // Taken last, so that the area file and the old lists are already in place.
    Snapshot();
}

std::string Library::List(int cd) const
{
    return lists + "/cd" + std::to_string(cd) + ".lst";
}

RunResult Library::Run(const RunOptions& options) const
{
    return RunRomlist(root, options);
}

void Library::Snapshot()
{
    areaBefore = EntryState(areaFile);
    before.clear();
    // The range goes one past the count, to a list for which ListWrites expects nothing.
    for (int cd = 1; cd <= cdCount + 1; ++cd)
        before[cd] = EntryState(List(cd));
}

std::string Library::FinalList(int cd) const
{
    std::string contents;
    for (const std::string& text : ListWrites(cd))
        contents += text;
    return contents;
}

std::vector<std::string> Library::ListWrites(int cd) const
{
    std::vector<std::string> writes;
    if (cd > cdCount)
        return writes;
    for (std::size_t j = 1; j <= offlineCds.size(); ++j) {
        if (offlineCds[j - 1] == cd) {
            writes.push_back(std::to_string(j));
            writes.push_back("\r\n");
        }
    }
    return writes;
}
