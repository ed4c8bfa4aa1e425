/*
 * Builds a library tree under a temporary root, runs romlist in it as one of two users, and checks
 * how the run ended. Library lays out the usual tree through the other methods. The checks split
 * standard error into rows with LogRows and compare those with the expected ones.
 */
#include "layout.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "faults.h"

namespace {

// Only root can give a file away. Without root no run is made as the
// unprivileged user, and the files stay with the one user who runs.
void Own(const std::string& path, bool userOwns)
{
    if (userOwns && geteuid() == 0 && lchown(path.c_str(), unprivilegedUser, unprivilegedUser) != 0)
        throw std::runtime_error("cannot give " + path + " to the unprivileged user");
}

} // namespace

Layout::Layout()
    : root(std::filesystem::canonical(dir.path).string())
{
    chmod(root.c_str(), 0755);
}

void Layout::Directory(const std::string& relative, mode_t mode, bool userOwns)
{
    const std::string path = *this / relative;
    std::filesystem::create_directories(path);
    // create_directories applies the umask and leaves a directory that already exists as it is, so
    // the mode is set here. Missing parents made on the way keep their default mode and owner.
    chmod(path.c_str(), mode);
    Own(path, userOwns);
}

void Layout::File(const std::string& relative, const std::string& bytes, mode_t mode, bool userOwns)
{
    const std::string path = *this / relative;
    WriteBytes(path, bytes);
    // Set after the writing, so that a mode without write permission can still be given to a file
    // with contents.
    chmod(path.c_str(), mode);
    Own(path, userOwns);
}

void Layout::Link(const std::string& relative, const std::string& target, bool userOwns)
{
    const std::string path = *this / relative;
    if (symlink(target.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot make the link " + path);
    Own(path, userOwns);
}

void Layout::Config(const std::string& baseDir, const std::string& listDir, int cdCount)
{
    WriteConfig(root, baseDir, listDir, std::to_string(cdCount));
    chmod((*this / "romlist.cfg").c_str(), 0644);
}

void Layout::Library(const std::vector<int>& offlineCds, int cdCount)
{
    Directory("DATA");
    Directory("DATA/MWORK");
    File("DATA/MWORK/FAREA.DAT", AreaFileBytes(offlineCds));
    Directory("LISTS", 0755, true);
    Config(*this / "DATA", *this / "LISTS", cdCount);
}

mode_t NewFileMode()
{
    // The umask can only be read by setting another, so it is 0 until the next line puts it back.
    // A mask of 022 gives 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

RunResult RunIn(const Layout& layout, bool unprivileged)
{
    return unprivileged ? RunRomlistUnprivileged(layout.root) : RunRomlist(layout.root);
}

void ExpectFinishedRun(const RunResult& run, int cdCount)
{
    EXPECT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(LogRows(run.err), FinishedRows(cdCount));
}

void ExpectReportEnd(const RunResult& run, int reached, int number, int module)
{
    EXPECT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.status, number) << run.err;
    EXPECT_EQ(run.out, "");
    std::vector<std::string> rows = LogRows(run.err);
    // With reached 2 there are four rows: progress at 0 and 1, the empty row at 2, the report at
    // 3. A wrong count returns here, before the rows are indexed.
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(reached) + 2) << run.err;
    for (int cd = 1; cd <= reached; ++cd)
        EXPECT_EQ(rows[cd - 1], "Processing Offline CD # " + std::to_string(cd));
    EXPECT_EQ(rows[reached], "");
    int shown = 0;
    long location = 0;
    ASSERT_TRUE(ParseReport(rows.back(), shown, location)) << rows.back();
    EXPECT_EQ(shown, number) << rows.back();
    // The module is the location's part above the low 16 bits: 131075 / 65536 gives 2.
    EXPECT_EQ(location / 65536, module) << rows.back();
    EXPECT_TRUE(DetailLine(run.err).starts_with("romlist: ")) << "no detail line: " << run.err;
}
