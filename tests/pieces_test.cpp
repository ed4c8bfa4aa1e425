// Records handed over in pieces, end to end: on a FUSE file system of the
// tests' own (tests/fuse/capping_fs.c) that moves at most N bytes per read
// and per write, as FUSE and network file systems may, a run must leave
// exactly the lists and the rows of a plain run, byte for byte. A short
// read taken for the end of the file read every record as zeros past its
// first piece: every list deleted, and "Finished!".

#include <gtest/gtest.h>

#include <chrono>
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

TEST(Pieces, ARunOnAFileSystemThatMovesNBytesAtATimeIsAPlainRun)
{
    if (access("/dev/fuse", R_OK | W_OK) != 0)
        GTEST_SKIP() << "no /dev/fuse here";
    const std::string fs = BuildPath("capping_fs");
    if (access(fs.c_str(), X_OK) != 0)
        GTEST_SKIP() << "capping_fs was not built: libfuse3 or pkg-config is missing "
                        "(scripts/setup --test), "
                        "or the build is for another machine";
    const std::string fusermount = FindProgram("fusermount3");
    if (fusermount.empty())
        GTEST_SKIP() << "fusermount3 is not installed (package fuse3)";

    Layout plain;
    LayPieces(plain);
    RunResult plainRun = RunIn(plain, false);
    ExpectFinishedRun(plainRun, 3);
    const Tree expected = ReadTree(plain.root);

    for (int piece : {1, 7, 1024, 4095}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece) + " bytes");
        Layout source;
        LayPieces(source);
        TempDir mountPoint;
        StartedProgram mounted = StartProgram(
            {fs, std::to_string(piece), source.root, mountPoint.path}, RunOptions {});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!Mounted(mountPoint.path) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!Mounted(mountPoint.path)) {
            RunResult failed = FinishRun(mounted);
            GTEST_SKIP() << "capping_fs could not mount here: " << failed.err;
        }
        RunResult run = RunRomlist(mountPoint.path);
        RunProgram({fusermount, "-u", mountPoint.path}, RunOptions {});
        FinishRun(mounted);
        EXPECT_EQ(run.status, plainRun.status) << run.err;
        EXPECT_EQ(run.err, plainRun.err);
        EXPECT_EQ(run.out, plainRun.out);
        EXPECT_EQ(TreeDifferences(expected, ReadTree(source.root)), "");
    }
}

} // namespace
