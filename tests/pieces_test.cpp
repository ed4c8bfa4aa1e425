// Records handed over in pieces, end to end: on a FUSE file system of the
// tests' own (tests/fuse/capping_fs.c) that moves at most N bytes per read
// and per write, as FUSE and network file systems may, a run must leave
// exactly the lists and the rows of a plain run, byte for byte. A short
// read taken for the end of the file read every record as zeros past its
// first piece: every list deleted, and "Finished!".

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "layout.h"
#include "programs.h"

namespace {

// Areas on CDs 1 to 3, one on no CD, the list of CD 2 with old lines, and
// one above the count; every byte not an offlineCd is 'x', so that a byte
// read as zero shows. The names are relative, so that the run reads
// romlist.cfg through the mount as well.
void LayPieces(Layout& l)
{
    l.Directory("DATA");
    l.Directory("DATA/MWORK");
    l.File("DATA/MWORK/FAREA.DAT", AreaFileBytes({1, 2, 1, 3, 2, 0, 1}, 'x'));
    l.Directory("LISTS");
    l.File("LISTS/cd2.lst", "old two\r\n");
    l.File("LISTS/cd4.lst", "above the count\r\n");
    l.Config("DATA", "LISTS", 3);
}

bool Mounted(const std::string& mountPoint)
{
    struct stat point;
    struct stat parent;
    return stat(mountPoint.c_str(), &point) == 0 && stat((mountPoint + "/..").c_str(), &parent) == 0
        && point.st_dev != parent.st_dev;
}

// Why capping_fs cannot be mounted here, or "".
std::string CappingFsMissing()
{
    if (access("/dev/fuse", R_OK | W_OK) != 0)
        return "no /dev/fuse here";
    if (access(BuildPath("capping_fs").c_str(), X_OK) != 0)
        return "capping_fs was not built: libfuse3 or pkg-config is missing "
               "(scripts/setup --test), "
               "or the build is for another machine";
    if (FindProgram("fusermount3").empty())
        return "fusermount3 is not installed (package fuse3)";
    return "";
}

// romlist run in the mount of capping_fs (its arguments before and after
// the two directories) over the source, unmounted again; why says why it
// could not be mounted.
std::optional<RunResult> RunOnCappingFs(const std::string& cap, const std::string& source,
                                        const std::vector<std::string>& more, std::string& why)
{
    TempDir mountPoint;
    std::vector<std::string> args = {BuildPath("capping_fs"), cap, source, mountPoint.path};
    args.insert(args.end(), more.begin(), more.end());
    StartedProgram mounted = StartProgram(args, RunOptions {});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Mounted(mountPoint.path) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!Mounted(mountPoint.path)) {
        why = "capping_fs could not mount here: " + FinishRun(mounted).err;
        return std::nullopt;
    }
    RunResult run = RunRomlist(mountPoint.path);
    RunProgram({FindProgram("fusermount3"), "-u", mountPoint.path}, RunOptions {});
    FinishRun(mounted);
    return run;
}

TEST(Pieces, ARunOnAFileSystemThatMovesNBytesAtATimeIsAPlainRun)
{
    if (const std::string why = CappingFsMissing(); !why.empty())
        GTEST_SKIP() << why;

    Layout plain;
    LayPieces(plain);
    RunResult plainRun = RunIn(plain, false);
    ExpectFinishedRun(plainRun, 3);
    const Tree expected = ReadTree(plain.root);

    for (int piece : {1, 7, 1024, 4095}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece) + " bytes");
        Layout source;
        LayPieces(source);
        std::string why;
        const std::optional<RunResult> run
            = RunOnCappingFs(std::to_string(piece), source.root, {}, why);
        if (!run)
            GTEST_SKIP() << why;
        EXPECT_EQ(run->status, plainRun.status) << run->err;
        EXPECT_EQ(run->err, plainRun.err);
        EXPECT_EQ(run->out, plainRun.out);
        EXPECT_EQ(TreeDifferences(expected, ReadTree(source.root)), "");
    }
}

// A file system that answers no byte inside the size it reported (a
// network file system that lost the file's tail): the records were
// counted from that size, and a counted record that comes back short is no
// partial record. The run ends with 62 at the record's read, on CD 1,
// whose list keeps the line written before; it deletes no list as empty
// and never says "Finished!".
TEST(Pieces, AFileSystemAnsweringNoByteInsideItsReportedSizeEndsTheRunWith62)
{
    if (const std::string why = CappingFsMissing(); !why.empty())
        GTEST_SKIP() << why;
    struct Case {
        const char* name;
        int piece;
        int end; // the first byte answered with none
    };
    for (const Case& c : {Case {"inside record 3, whole records per read", 4096, 2 * 4096 + 100},
                          Case {"at the start of record 3, in pieces of 1000", 1000, 2 * 4096}}) {
        SCOPED_TRACE(c.name);
        Layout source;
        LayPieces(source);
        Tree expected = ReadTree(source.root);
        expected["LISTS/cd1.lst"] = RegularFile("1\r\n", NewFileMode());
        std::string why;
        const std::optional<RunResult> run
            = RunOnCappingFs(std::to_string(c.piece), source.root, {std::to_string(c.end)}, why);
        if (!run)
            GTEST_SKIP() << why;
        ExpectReportEnd(*run, 1, 62, 1);
        EXPECT_EQ(LogRows(run->err).back(), "Error 62 at pgm-ctr: 65584");
        EXPECT_EQ(DetailLine(run->err),
                  "romlist: reading a record of the area file: DATA/MWORK/FAREA.DAT: record 3 of "
                  "the 7 counted lies past its end now (the file changed under the run)");
        EXPECT_EQ(TreeDifferences(expected, ReadTree(source.root)), "");
    }
}

} // namespace
