#include "platform/dos_file.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/failure_note.h"
#include "platform/host_error.h"
#include "platform/posix/host_calls.h"

#include "files.h"
#include "in_child.h"
#include "open_list.h"
#include "socket.h"
#include "temp_dir.h"

namespace {

// Every unit test that opens the area file or the configuration keeps it
// from lists; once the test's files are gone, another test's file may get
// the same inode, so the kept files are forgotten after every test.
struct ForgetKeptFilesAfterEachTest : ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { ForgetKeptFiles(); }
};
const bool forgetting = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ForgetKeptFilesAfterEachTest);
    return true;
}();

uint64_t SizeOf(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : ~uint64_t {0};
}

std::set<int> OpenDescriptors()
{
    std::set<int> fds;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        fds.insert(std::stoi(entry.path().filename()));
    return fds;
}

std::string Read(Handle handle, uint32_t count)
{
    std::string buffer(count, '\0');
    uint32_t got = 0;
    if (ErrorNumber error = DosRead(handle, buffer.data(), count, got); error != ErrorNumber::none)
        return "error " + std::to_string(static_cast<int>(error));
    buffer.resize(got);
    return buffer;
}

ErrorNumber Write(Handle handle, std::string_view bytes)
{
    return DosWrite(handle, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

class DosFileTest : public ::testing::Test {
protected:
    void TearDown() override { CloseAllFiles(); }
    std::string Path(std::string_view name) const { return scratch / std::string(name); }

    TempDir scratch {"romlist-file"};
    const std::string dir = scratch.path;
};

TEST_F(DosFileTest, EachHandleKeepsItsOwnPosition)
{
    WriteBytes(Path("digits"), "0123456789");
    Handle first = noHandle;
    Handle second = noHandle;
    ASSERT_EQ(DosOpen(Path("digits"), Access::readOnly, FileUse::input, first), ErrorNumber::none);
    ASSERT_EQ(DosOpen(Path("digits"), Access::readWrite, FileUse::input, second),
              ErrorNumber::none);
    EXPECT_NE(first, second);
    DosSeek(first, 2);
    EXPECT_EQ(Read(first, 3), "234");
    EXPECT_EQ(Read(second, 2), "01");
    EXPECT_EQ(Read(first, 2), "56");
    EXPECT_EQ(Write(second, "ab"), ErrorNumber::none);
    EXPECT_EQ(Read(first, 10), "789");
    EXPECT_EQ(Read(first, 10), ""); // at the end: nothing, and no error
    DosSeek(first, 100);
    EXPECT_EQ(Read(first, 10), ""); // beyond the end as well
    DosSeek(first, 0);
    EXPECT_EQ(Read(first, 5), "01ab4");
    EXPECT_EQ(Read(second, 1), "4");
    EXPECT_EQ(DosClose(first), ErrorNumber::none);
    EXPECT_EQ(first, noHandle);
    EXPECT_EQ(DosClose(second), ErrorNumber::none);
    EXPECT_EQ(ReadBytes(Path("digits")), "01ab456789");
}

TEST_F(DosFileTest, TheAccessModeIsKept)
{
    WriteBytes(Path("f"), "abc");
    Handle handle = noHandle;
    ASSERT_EQ(DosOpen(Path("f"), Access::readOnly, FileUse::output, handle), ErrorNumber::none);
    EXPECT_EQ(Read(handle, 1), "a");
    EXPECT_EQ(Write(handle, "x"), ErrorNumber {75});
    EXPECT_EQ(DosWrite(handle, nullptr, 0), ErrorNumber {75});
    EXPECT_EQ(DosClose(handle), ErrorNumber {75}); // the close's cut is refused, the close is made
    EXPECT_EQ(handle, noHandle);
    EXPECT_EQ(ReadBytes(Path("f")), "abc");
    ASSERT_EQ(DosOpen(Path("f"), Access::writeOnly, FileUse::input, handle), ErrorNumber::none);
    EXPECT_EQ(Read(handle, 1), "error 75");
    EXPECT_EQ(Write(handle, "x"), ErrorNumber::none);
    EXPECT_EQ(DosClose(handle), ErrorNumber::none);
    EXPECT_EQ(ReadBytes(Path("f")), "xbc");
}

TEST_F(DosFileTest, WritesGoAtThePosition)
{
    Handle handle = noHandle;
    ASSERT_EQ(OpenList(Path("out"), handle), ErrorNumber::none);
    EXPECT_EQ(Write(handle, "abc"), ErrorNumber::none);
    EXPECT_EQ(Write(handle, "de"), ErrorNumber::none);
    DosSeek(handle, 1);
    EXPECT_EQ(Write(handle, "X"), ErrorNumber::none);
    EXPECT_EQ(Read(handle, 1), "error 75"); // write-only: access denied
    EXPECT_EQ(ReadBytes(Path("out")), "aXcde");
    EXPECT_EQ(DosClose(handle), ErrorNumber::none);
    EXPECT_EQ(ReadBytes(Path("out")), "aX"); // a list's close cuts at the position
}

TEST_F(DosFileTest, ZeroByteWriteCutsARegularFile)
{
    WriteBytes(Path("f"), "abcdefgh");
    Handle handle = noHandle;
    ASSERT_EQ(DosOpen(Path("f"), Access::readWrite, FileUse::input, handle), ErrorNumber::none);
    DosSeek(handle, 3);
    EXPECT_EQ(DosWrite(handle, nullptr, 0), ErrorNumber::none);
    EXPECT_EQ(SizeOf(Path("f")), 3u);
    DosSeek(handle, 10);
    EXPECT_EQ(DosWrite(handle, nullptr, 0), ErrorNumber::none); // beyond the end it extends
    EXPECT_EQ(SizeOf(Path("f")), 10u);
    EXPECT_EQ(DosClose(handle), ErrorNumber::none);
    EXPECT_EQ(ReadBytes(Path("f")), std::string("abc\0\0\0\0\0\0\0", 10));
}

TEST_F(DosFileTest, ZeroByteWriteOnADeviceDoesNothing)
{
    Handle handle = noHandle;
    ASSERT_EQ(DosOpen("/dev/null", Access::writeOnly, FileUse::output, handle), ErrorNumber::none);
    EXPECT_EQ(DosWrite(handle, nullptr, 0), ErrorNumber::none);
    EXPECT_EQ(Write(handle, "abc"), ErrorNumber::none);
    DosSeek(handle, 7);
    EXPECT_EQ(DosWrite(handle, nullptr, 0), ErrorNumber::none);
    EXPECT_EQ(DosClose(handle), ErrorNumber::none); // the close's cut does nothing either
    ASSERT_EQ(DosOpen("\\dev\\null", Access::readWrite, FileUse::input, handle), ErrorNumber::none);
    EXPECT_EQ(Read(handle, 4), "");
    EXPECT_EQ(DosClose(handle), ErrorNumber::none);
}

TEST_F(DosFileTest, WriteToDevFullIsDiskFull)
{
    Handle handle = noHandle;
    ASSERT_EQ(DosOpen("/dev/full", Access::writeOnly, FileUse::output, handle), ErrorNumber::none);
    EXPECT_EQ(Write(handle, "x"), ErrorNumber {61});
    EXPECT_EQ(Write(handle, "\r\n"), ErrorNumber {61});
    EXPECT_EQ(DosClose(handle), ErrorNumber::none);
}

TEST_F(DosFileTest, ShortWriteAtTheFileSizeLimitIsDiskFull)
{
    const ChildEnd child = RunInChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit {1000, 1000};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return std::string("no limit");
        Handle handle = noHandle;
        const int created = static_cast<int>(OpenList(Path("big"), handle));
        const std::string block(4096, 'b');
        const int shortWrite = static_cast<int>(Write(handle, block)); // 1000 bytes stored: short
        const int pastLimit = static_cast<int>(Write(handle, "more")); // EFBIG
        DosSeek(handle, 2000);
        const int cutPastLimit
            = static_cast<int>(DosWrite(handle, nullptr, 0)); // a cut past the limit: EFBIG
        DosSeek(handle, 1000);
        DosClose(handle);
        return Answers({created, shortWrite, pastLimit, cutPastLimit});
    });
    EXPECT_TRUE(WIFEXITED(child.waitStatus) && WEXITSTATUS(child.waitStatus) == 0);
    EXPECT_EQ(child.answer, Answers({0, 61, 61, 61}));
    EXPECT_EQ(SizeOf(Path("big")), 1000u);
}

TEST_F(DosFileTest, CreateNewLeavesAnExistingFileAsItIs)
{
    WriteBytes(Path("FAREA.DAT"), "keep these bytes");
    EXPECT_EQ(DosCreateNew(Path("FAREA.DAT")), ErrorNumber::none);
    EXPECT_EQ(ReadBytes(Path("FAREA.DAT")), "keep these bytes");
    EXPECT_EQ(DosCreateNew(Path("farea.dat")), ErrorNumber::none); // another spelling of it
    EXPECT_EQ(ReadBytes(Path("FAREA.DAT")), "keep these bytes");
    EXPECT_FALSE(PathExists(Path("farea.dat")));
    chmod(Path("FAREA.DAT").c_str(), 0444);
    EXPECT_EQ(DosCreateNew(Path("FAREA.DAT")), ErrorNumber::none); // read-only and there: no error
}

TEST_F(DosFileTest, CreateNewMakesAnEmptyNormalFile)
{
    const mode_t saved = umask(022);
    const std::set<int> before = OpenDescriptors();
    EXPECT_EQ(DosCreateNew(Path("FAREA.DAT")), ErrorNumber::none);
    EXPECT_EQ(OpenDescriptors(), before); // closed at once
    umask(saved);
    struct stat info;
    ASSERT_EQ(stat(Path("FAREA.DAT").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(info.st_size, 0);
    EXPECT_EQ(DosCreateNew(Path("nodir/FAREA.DAT")), ErrorNumber {76});
}

TEST_F(DosFileTest, CreateOpensAnExistingFileAsItIs)
{
    WriteBytes(Path("CD7.LST"), "hello");
    Handle handle = noHandle;
    ASSERT_EQ(OpenList(Path("cd7.lst"), handle), ErrorNumber::none);
    EXPECT_EQ(Write(handle, "J"), ErrorNumber::none);
    EXPECT_EQ(ReadBytes(Path("CD7.LST")), "Jello"); // nothing cut at the open
    EXPECT_EQ(DosClose(handle), ErrorNumber::none);
    EXPECT_EQ(ReadBytes(Path("CD7.LST")), "J");
    EXPECT_FALSE(PathExists(Path("cd7.lst"))); // no second file beside it

    const mode_t saved = umask(027);
    std::filesystem::create_directory(Path("Lists"));
    ASSERT_EQ(OpenList(dir + "\\LISTS\\cd8.lst", handle), ErrorNumber::none);
    umask(saved);
    EXPECT_EQ(DosClose(handle), ErrorNumber::none);
    EXPECT_TRUE(PathExists(Path("Lists/cd8.lst"))); // the new file as spelled
    struct stat info;
    ASSERT_EQ(stat(Path("Lists/cd8.lst").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(OpenList(Path("nodir/cd1.lst"), handle), ErrorNumber {76});
    EXPECT_EQ(OpenList(Path("Lists"), handle), ErrorNumber {75}); // a directory
}

TEST_F(DosFileTest, OpenRefusals)
{
    Handle handle = noHandle;
    std::filesystem::create_directory(Path("MWORK"));
    EXPECT_EQ(DosOpen(Path("MWORK/FAREA.DAT"), Access::readWrite, FileUse::input, handle),
              ErrorNumber {53});
    EXPECT_EQ(DosOpen(Path("NOWORK/FAREA.DAT"), Access::readWrite, FileUse::input, handle),
              ErrorNumber {76});
    WriteBytes(Path("plain"), "x");
    EXPECT_EQ(DosOpen(Path("plain/FAREA.DAT"), Access::readOnly, FileUse::input, handle),
              ErrorNumber {76});
    std::filesystem::create_directory(Path("MWORK/FAREA.DAT"));
    EXPECT_EQ(DosOpen(Path("mwork/farea.dat"), Access::readWrite, FileUse::input, handle),
              ErrorNumber {75});
    EXPECT_EQ(DosOpen(Path("mwork/farea.dat"), Access::writeOnly, FileUse::input, handle),
              ErrorNumber {75});
    EXPECT_EQ(handle, noHandle);
    // Read-only: the directory opens, its read is refused as access denied.
    ASSERT_EQ(DosOpen(Path("mwork/farea.dat"), Access::readOnly, FileUse::input, handle),
              ErrorNumber::none);
    EXPECT_EQ(Read(handle, 4096), "error 75");
    EXPECT_EQ(DosClose(handle), ErrorNumber::none);
}

DIR* ListingRefused(const char*)
{
    errno = EACCES;
    return nullptr;
}

// A symbolic link to nothing is an entry of its spelling, though an open
// that follows it says ENOENT: the name is that entry, missing (53), in a
// directory that may be listed or not (as one of mode 0333 refuses to be
// for anyone but root), and the capitals spelling beside it is not taken
// for it. Only after such an open is the exact spelling looked at once
// more (one fstatat, following no link); a name with no entry in a
// directory that may not be listed is still refused, 75.
TEST_F(DosFileTest, ANameThatIsALinkToNothingIsMissing)
{
    struct Case {
        const char* name;
        bool link;     // romlist.cfg a link to nothing
        bool capitals; // ROMLIST.CFG a file beside it
        bool listable;
        int number;
        uint64_t looks; // fstatat calls
    };
    const Case cases[] = {
        {"a link to nothing", true, false, true, 53, 1},
        {"a link to nothing, the directory not listable", true, false, false, 53, 1},
        {"a link to nothing beside the capitals spelling", true, true, true, 53, 1},
        {"no entry, the directory not listable", false, false, false, 75, 2},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string directory = Path("case" + std::to_string(++n));
        std::filesystem::create_directory(directory);
        if (c.link) {
            ASSERT_EQ(symlink("nowhere", (directory + "/romlist.cfg").c_str()), 0);
        }
        if (c.capitals)
            WriteBytes(directory + "/ROMLIST.CFG", "a\r\nb\r\n1\r\n");
        HostCallsKept kept;
        if (!c.listable)
            host.opendir.call = ListingRefused;
        ResetHostCallCounts();
        Handle handle = noHandle;
        EXPECT_EQ(DosOpen(directory + "/romlist.cfg", Access::readOnly, FileUse::input, handle),
                  ErrorNumber {c.number});
        EXPECT_EQ(handle, noHandle);
        EXPECT_EQ(host.fstatat.count.load(), c.looks);
        EXPECT_EQ(host.open.count.load(), 1u);
        if (c.link) {
            EXPECT_EQ(host.opendir.count.load(), 0u);
            EXPECT_EQ(failureNote.hostError, ENOENT);
            EXPECT_EQ(NotedText(failureNote.path), directory + "/romlist.cfg");
        }
    }
    // An open that follows no link (a list's) gets no such look: the link
    // is refused for what it is.
    ResetHostCallCounts();
    Handle handle = noHandle;
    EXPECT_EQ(OpenList(Path("case1/romlist.cfg"), handle), ErrorNumber {75});
    EXPECT_EQ(host.fstatat.count.load(), 0u);
}

TEST_F(DosFileTest, OpenOfAReadOnlyFileForWritingIsAccessDenied)
{
    WriteBytes(Path("ro"), "x");
    chmod(Path("ro").c_str(), 0444);
    chmod(dir.c_str(), 0755);
    // Root may write any file: the opens are made by a child that is not.
    const ChildEnd child = RunInChild([&] {
        if (!BecomeUnprivileged())
            return std::string("cannot change to the unprivileged user");
        Handle handle = noHandle;
        const int readWrite
            = static_cast<int>(DosOpen(Path("ro"), Access::readWrite, FileUse::input, handle));
        const int writeOnly
            = static_cast<int>(DosOpen(Path("ro"), Access::writeOnly, FileUse::input, handle));
        const int readOnly
            = static_cast<int>(DosOpen(Path("ro"), Access::readOnly, FileUse::input, handle));
        return Answers({readWrite, writeOnly, readOnly, Read(handle, 2) == "x" ? 0 : 1});
    });
    EXPECT_EQ(child.answer, Answers({75, 75, 0, 0}));
}

TEST_F(DosFileTest, DeleteOnlyARegularFile)
{
    std::filesystem::create_directory(Path("cd1.lst"));
    EXPECT_EQ(DosDelete(Path("cd1.lst"), IdentityAt(Path("cd1.lst"))), ErrorNumber {53});
    EXPECT_TRUE(PathExists(Path("cd1.lst")));
    EXPECT_EQ(DosDelete(Path("cd2.lst"), {}), ErrorNumber {53});
    EXPECT_EQ(DosDelete(Path("nodir/cd2.lst"), {}), ErrorNumber {76});
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0666), 0);
    EXPECT_EQ(DosDelete(Path("fifo"), IdentityAt(Path("fifo"))), ErrorNumber {53});
    WriteBytes(Path("target"), "t");
    std::filesystem::create_symlink(Path("target"), Path("link"));
    EXPECT_EQ(DosDelete(Path("link"), IdentityAt(Path("link"))), ErrorNumber {53});
    EXPECT_TRUE(PathExists(Path("link")));
    WriteBytes(Path("CD3.LST"), "3\r\n");
    const FileIdentity cd3 = IdentityAt(Path("CD3.LST"));
    EXPECT_EQ(DosDelete(Path("cd3.lst"), cd3), ErrorNumber::none);
    EXPECT_FALSE(PathExists(Path("CD3.LST")));
    EXPECT_EQ(DosDelete(Path("cd3.lst"), cd3), ErrorNumber {53});
    EXPECT_EQ(DosDelete(Path("target"), IdentityAt(Path("target"))), ErrorNumber::none);
    EXPECT_FALSE(PathExists(Path("target")));
}

// The delete of a list directly under "/", answered by the table so that
// nothing under "/" is touched: the directory it opens, and the name it
// looks at and unlinks in it. The look gives a regular file of the
// identity the list was written with.
std::string directoryOpened, nameLookedAt, nameUnlinked;
int RecordedDirectoryOpen(const char* path, int flags, mode_t mode)
{
    if ((flags & O_DIRECTORY) != 0)
        directoryOpened = path;
    return open(path, flags, mode);
}
int LookAtTheWrittenList(int directory, const char* name, struct stat* info, int flags)
{
    if (directory == AT_FDCWD)
        return fstatat(directory, name, info, flags);
    nameLookedAt = name;
    *info = {};
    info->st_mode = S_IFREG | 0644;
    info->st_dev = 1;
    info->st_ino = 2;
    return 0;
}
int RecordedUnlink(int, const char* name, int)
{
    nameUnlinked = name;
    return 0;
}

// A list directly under the root ("\cd1.lst", a list directory "\", a
// drive that stands for "/"): its directory is "/" itself, never the empty
// name, which no host can open.
TEST_F(DosFileTest, AListDirectlyUnderTheRootIsDeletedThere)
{
    ASSERT_EQ(setenv("ROMLIST_DRIVE_X", "/", 1), 0);
    const FileIdentity written {1, 2, true};
    for (const char* name : {"\\cd1.lst", "/cd1.lst", "\\\\cd1.lst", "X:\\cd1.lst", "X:cd1.lst"}) {
        SCOPED_TRACE(name);
        // Each name's delete opens its directory afresh, not the one an
        // earlier case kept open.
        ForgetKeptFiles();
        HostCallsKept kept;
        host.open.call = RecordedDirectoryOpen;
        host.fstatat.call = LookAtTheWrittenList;
        host.unlinkat.call = RecordedUnlink;
        directoryOpened = nameLookedAt = nameUnlinked = "(none)";
        EXPECT_EQ(DosDelete(name, written), ErrorNumber::none);
        EXPECT_EQ(directoryOpened, "/");
        EXPECT_EQ(nameLookedAt, "cd1.lst");
        EXPECT_EQ(nameUnlinked, "cd1.lst");
    }
    ASSERT_EQ(unsetenv("ROMLIST_DRIVE_X"), 0);
}

TEST_F(DosFileTest, CloseOfAnOutputHandleCutsAtThePosition)
{
    WriteBytes(Path("cd4.lst"), "old contents of the list");
    Handle handle = noHandle;
    ASSERT_EQ(DosOpen(Path("cd4.lst"), Access::writeOnly, FileUse::output, handle),
              ErrorNumber::none);
    EXPECT_EQ(Write(handle, "12\r\n"), ErrorNumber::none);
    EXPECT_EQ(DosClose(handle), ErrorNumber::none);
    EXPECT_EQ(handle, noHandle);
    EXPECT_EQ(ReadBytes(Path("cd4.lst")), "12\r\n");
    EXPECT_EQ(DosClose(handle), ErrorNumber::none); // noHandle: nothing
    Handle stale = 5;
    EXPECT_EQ(DosClose(stale), ErrorNumber {51}); // no such open handle
    EXPECT_EQ(stale, noHandle);
    EXPECT_EQ(Read(5, 1), "error 51");
    EXPECT_EQ(Write(5, "x"), ErrorNumber {51});
    uint64_t length = 0;
    EXPECT_EQ(DosFileLength(5, length), ErrorNumber {51});
}

TEST_F(DosFileTest, CloseAllFilesClosesEveryHandle)
{
    WriteBytes(Path("a"), "aaaaaaaa");
    WriteBytes(Path("b"), "bbbbbbbb");
    const std::set<int> before = OpenDescriptors();
    Handle handles[3] = {noHandle, noHandle, noHandle};
    ASSERT_EQ(DosOpen(Path("a"), Access::readOnly, FileUse::input, handles[0]), ErrorNumber::none);
    ASSERT_EQ(DosOpen(Path("b"), Access::writeOnly, FileUse::output, handles[1]),
              ErrorNumber::none);
    ASSERT_EQ(OpenList(Path("c"), handles[2]), ErrorNumber::none);
    EXPECT_EQ(Write(handles[1], "B"), ErrorNumber::none);
    EXPECT_EQ(Write(handles[2], "C"), ErrorNumber::none);
    const std::set<int> during = OpenDescriptors();
    std::vector<int> added;
    std::set_difference(during.begin(), during.end(), before.begin(), before.end(),
                        std::back_inserter(added));
    ASSERT_EQ(added.size(), 3u);
    for (int fd : added)
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << fd;
    CloseAllFiles();
    EXPECT_EQ(OpenDescriptors(), before);
    for (Handle handle : handles)
        EXPECT_EQ(Read(handle, 1), "error 51");
    EXPECT_EQ(ReadBytes(Path("a")), "aaaaaaaa");
    EXPECT_EQ(ReadBytes(Path("b")), "B"); // cut as DosClose cuts
    EXPECT_EQ(ReadBytes(Path("c")), "C");
}

TEST_F(DosFileTest, AFullTableIsTooManyOpenFiles)
{
    WriteBytes(Path("f"), "f");
    std::vector<Handle> handles;
    for (int i = 0; i < maxOpenFiles; ++i) {
        Handle handle = noHandle;
        ASSERT_EQ(DosOpen(Path("f"), Access::readOnly, FileUse::input, handle), ErrorNumber::none);
        handles.push_back(handle);
    }
    ResetHostCallCounts();
    Handle handle = noHandle;
    EXPECT_EQ(DosOpen(Path("f"), Access::readOnly, FileUse::input, handle), ErrorNumber {67});
    EXPECT_EQ(OpenList(Path("g"), handle), ErrorNumber {67});
    EXPECT_EQ(handle, noHandle);
    EXPECT_EQ(CountHostCalls().open, 0u);
    EXPECT_FALSE(PathExists(Path("g")));
    EXPECT_EQ(DosClose(handles[3]), ErrorNumber::none);
    EXPECT_EQ(DosOpen(Path("f"), Access::readOnly, FileUse::input, handle), ErrorNumber::none);
}

TEST_F(DosFileTest, LengthAndPositionsBeyondFourGigabytes)
{
    const uint64_t big = (uint64_t {5} << 30) + 7;
    {
        Handle handle = noHandle;
        ASSERT_EQ(OpenList(Path("sparse"), handle), ErrorNumber::none);
        DosSeek(handle, big - 3);
        EXPECT_EQ(Write(handle, "end"), ErrorNumber::none);
        EXPECT_EQ(DosClose(handle), ErrorNumber::none);
    }
    Handle handle = noHandle;
    ASSERT_EQ(DosOpen(Path("sparse"), Access::readOnly, FileUse::input, handle), ErrorNumber::none);
    uint64_t length = 0;
    EXPECT_EQ(DosFileLength(handle, length), ErrorNumber::none);
    EXPECT_EQ(length, big);
    DosSeek(handle, big - 3);
    EXPECT_EQ(Read(handle, 10), "end");
    EXPECT_EQ(DosClose(handle), ErrorNumber::none);
    std::filesystem::remove(Path("sparse"));
}

// A list that does not exist yet, once per CD: the open that finds it
// missing, one listing of its directory (which would show its capitals
// spelling too), the create, and the look at the file made (its identity,
// for its delete). No stat re-checks the name the open found missing, none
// looks up the capitals the listing has shown missing, and none looks for
// the directory that the listing finds.
TEST_F(DosFileTest, ANewListCostsOneLookUpAndOneListing)
{
    std::filesystem::create_directory(Path("LISTS"));
    WriteBytes(Path("LISTS/cd1.lst"), "1\r\n");
    for (const char* name : {"cd7.lst", "CD8.LST"}) {
        SCOPED_TRACE(name);
        ResetHostCallCounts();
        Handle handle = noHandle;
        ASSERT_EQ(OpenList(dir + "\\LISTS\\" + name, handle), ErrorNumber::none);
        EXPECT_EQ(CountHostCalls().open, 2u);
        EXPECT_EQ(CountHostCalls().stat, 1u);
        EXPECT_EQ(CountHostCalls().scan, 1u);
        EXPECT_EQ(TotalHostCalls(), 4u);
        EXPECT_EQ(DosClose(handle), ErrorNumber::none);
        EXPECT_TRUE(PathExists(Path("LISTS/") + name));
    }
}

// An empty list's delete looks at the entry and unlinks it in its
// directory, which stays open for the run: a later delete there checks
// only, with one stat, that the directory's path names it still.
TEST_F(DosFileTest, ADeleteInTheKeptListDirectoryCostsThreeCalls)
{
    std::filesystem::create_directory(Path("LISTS"));
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const std::string list = Path("LISTS/cd") + std::to_string(n) + ".lst";
        WriteBytes(list, "");
        ResetHostCallCounts();
        ASSERT_EQ(DosDelete(dir + "\\LISTS\\cd" + std::to_string(n) + ".lst", IdentityAt(list)),
                  ErrorNumber::none);
        EXPECT_FALSE(PathExists(list));
        EXPECT_EQ(CountHostCalls().open, n == 1 ? 1u : 0u);
        EXPECT_EQ(CountHostCalls().stat, 2u); // the directory's (fstat, then stat), the entry's
        EXPECT_EQ(CountHostCalls().unlink, 1u);
        EXPECT_EQ(TotalHostCalls(), n == 1 ? 4u : 3u);
    }
}

// A list is written only into a regular file of its own: whatever else
// stands at its name is refused as access denied before anything is cut
// or written, and stays as it was; nothing is created through a link.
TEST_F(DosFileTest, AListMustBeARegularFileOfItsOwn)
{
    WriteBytes(Path("FAREA.DAT"), "the area file");
    WriteBytes(Path("romlist.cfg"), "the configuration");
    WriteBytes(Path("other"), "another file");
    WriteBytes(Path("target"), "the target");
    Handle area = noHandle;
    Handle config = noHandle;
    ASSERT_EQ(DosOpen(Path("FAREA.DAT"), Access::readWrite, FileUse::records, area),
              ErrorNumber::none);
    ASSERT_EQ(DosKeepFromLists(area, KeptFile::areaFile), ErrorNumber::none);
    ASSERT_EQ(DosOpen(Path("romlist.cfg"), Access::readOnly, FileUse::input, config),
              ErrorNumber::none);
    ASSERT_EQ(DosKeepFromLists(config, KeptFile::configuration), ErrorNumber::none);
    DosClose(area);
    DosClose(config);

    std::filesystem::create_symlink(Path("target"), Path("link.lst"));
    std::filesystem::create_symlink(Path("nowhere"), Path("dangling.lst"));
    std::filesystem::create_symlink(dir, Path("dirlink.lst"));
    std::filesystem::create_symlink("loop", Path("loop"));
    ASSERT_EQ(link(Path("FAREA.DAT").c_str(), Path("area.lst").c_str()), 0);
    ASSERT_EQ(link(Path("romlist.cfg").c_str(), Path("config.lst").c_str()), 0);
    ASSERT_EQ(link(Path("other").c_str(), Path("other.lst").c_str()), 0);
    ASSERT_EQ(mkfifo(Path("fifo.lst").c_str(), 0666), 0);
    ASSERT_EQ(mkfifo(Path("read.lst").c_str(), 0666), 0);
    std::filesystem::create_directory(Path("dir.lst"));
    const bool socketMade = MakeSocket(Path("sock.lst"));
    const bool deviceMade = mknod(Path("null.lst").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    // A FIFO that a reader holds opens for writing: the look refuses it.
    const int reader = open(Path("read.lst").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);

    struct Case {
        const char* name;
        int error;
    };
    std::vector<Case> cases = {
        {"link.lst", 75},     {"dangling.lst", 75}, {"dirlink.lst", 75}, {"area.lst", 75},
        {"config.lst", 75},   {"fifo.lst", 75},     {"read.lst", 75},    {"dir.lst", 75},
        {"loop/cd1.lst", 76}, // a loop on the way is no list's own link
    };
    if (socketMade)
        cases.push_back({"sock.lst", 75});
    if (deviceMade)
        cases.push_back({"null.lst", 75});
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename());
    std::vector<std::optional<std::string>> before;
    before.reserve(names.size());
    for (const std::string& name : names)
        before.push_back(EntryState(Path(name)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle handle = noHandle;
        EXPECT_EQ(OpenList(dir + "\\" + c.name, handle), ErrorNumber {c.error});
        EXPECT_EQ(handle, noHandle);
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(EntryState(Path(names[i])), before[i]) << names[i];
    EXPECT_FALSE(PathExists(Path("nowhere")));
    char byte;
    EXPECT_EQ(read(reader, &byte, 1), 0); // the FIFO got nothing, and its writer is gone
    close(reader);

    // A hard link to a file that is kept from no list is a regular file
    // like any other.
    Handle handle = noHandle;
    ASSERT_EQ(OpenList(Path("other.lst"), handle), ErrorNumber::none);
    EXPECT_EQ(Write(handle, "5\r\n"), ErrorNumber::none);
    EXPECT_EQ(DosClose(handle), ErrorNumber::none);
    EXPECT_EQ(ReadBytes(Path("other")), "5\r\n");
    // The file taken last is the one kept.
    ASSERT_EQ(link(Path("target").c_str(), Path("target.lst").c_str()), 0);
    ASSERT_EQ(DosOpen(Path("target"), Access::readWrite, FileUse::records, area),
              ErrorNumber::none);
    ASSERT_EQ(DosKeepFromLists(area, KeptFile::areaFile), ErrorNumber::none);
    DosClose(area);
    EXPECT_EQ(OpenList(Path("target.lst"), handle), ErrorNumber {75});
    ASSERT_EQ(OpenList(Path("area.lst"), handle), ErrorNumber::none);
    EXPECT_EQ(DosClose(handle), ErrorNumber::none);
}

// Two list names that are one file (a hard link between them): the later
// one is refused before anything is cut, so the earlier list keeps its
// lines. A list deleted by the run is forgotten, as its inode may come back
// for a new file; a list made by the run is its own.
TEST_F(DosFileTest, AListThatIsAListOpenedBeforeIsRefused)
{
    WriteBytes(Path("cd1.lst"), "old\r\n");
    ASSERT_EQ(link(Path("cd1.lst").c_str(), Path("cd2.lst").c_str()), 0);
    Handle handle = noHandle;
    ASSERT_EQ(OpenList(Path("cd1.lst"), handle), ErrorNumber::none);
    EXPECT_EQ(DosWrite(handle, nullptr, 0), ErrorNumber::none);
    EXPECT_EQ(Write(handle, "1\r\n"), ErrorNumber::none);
    EXPECT_EQ(DosClose(handle), ErrorNumber::none);
    EXPECT_EQ(OpenList(Path("CD2.LST"), handle), ErrorNumber {75});
    EXPECT_EQ(handle, noHandle);
    EXPECT_EQ(ReadBytes(Path("cd1.lst")), "1\r\n");

    ASSERT_EQ(DosDelete(Path("cd1.lst"), IdentityAt(Path("cd1.lst"))), ErrorNumber::none);
    ASSERT_EQ(OpenList(Path("cd2.lst"), handle), ErrorNumber::none);
    EXPECT_EQ(Write(handle, "2\r\n"), ErrorNumber::none);
    EXPECT_EQ(DosClose(handle), ErrorNumber::none);
    EXPECT_EQ(ReadBytes(Path("cd2.lst")), "2\r\n");

    ASSERT_EQ(OpenList(Path("cd3.lst"), handle), ErrorNumber::none);
    EXPECT_EQ(DosClose(handle), ErrorNumber::none);
    ASSERT_EQ(link(Path("cd3.lst").c_str(), Path("cd4.lst").c_str()), 0);
    ASSERT_EQ(OpenList(Path("cd4.lst"), handle), ErrorNumber::none);
    EXPECT_EQ(DosClose(handle), ErrorNumber::none);
}

// The area file's identity is taken afresh at a list's open, after the open
// and before the cut: a file put in the area file's place since (an
// updater's mv) that is the list under another name is refused, whatever
// was kept before; a list that is not the area file as it stands now is
// written, and a missing area file is no refusal here.
TEST_F(DosFileTest, TheAreaFileAsItStandsAtAListsOpen)
{
    std::filesystem::create_directory(Path("mwork"));
    WriteBytes(Path("mwork/farea.dat"), "the area file");
    WriteBytes(Path("cd1.lst"), "old one\r\n");
    WriteBytes(Path("cd2.lst"), "old two\r\n");
    const std::string areaName = dir + "\\MWORK\\FAREA.DAT";
    Handle area = noHandle;
    ASSERT_EQ(DosOpen(areaName, Access::readWrite, FileUse::records, area), ErrorNumber::none);
    ASSERT_EQ(DosKeepFromLists(area, KeptFile::areaFile), ErrorNumber::none);
    DosClose(area);

    Handle list = noHandle;
    ASSERT_EQ(OpenList(Path("cd1.lst"), list), ErrorNumber::none);
    ResetHostCallCounts();
    EXPECT_EQ(DosKeepNamedFromList(areaName, KeptFile::areaFile, list), ErrorNumber::none);
    EXPECT_EQ(TotalHostCalls(), 1u); // one stat, of the remembered spelling
    EXPECT_EQ(DosClose(list), ErrorNumber::none);

    ASSERT_EQ(OpenList(Path("cd2.lst"), list), ErrorNumber::none);
    ASSERT_EQ(link(Path("cd2.lst").c_str(), Path("new.dat").c_str()), 0);
    ASSERT_EQ(rename(Path("new.dat").c_str(), Path("mwork/farea.dat").c_str()), 0);
    EXPECT_EQ(DosKeepNamedFromList(areaName, KeptFile::areaFile, list), ErrorNumber {75});
    EXPECT_EQ(list, noHandle); // closed as it is: no close can cut it now
    CloseAllFiles();
    EXPECT_EQ(ReadBytes(Path("cd2.lst")), "old two\r\n");
    EXPECT_EQ(OpenList(Path("cd2.lst"), list), ErrorNumber {75}); // the new area file is kept

    // Spelled otherwise now: the area file is found as its open finds it.
    ASSERT_EQ(unlink(Path("mwork/farea.dat").c_str()), 0);
    WriteBytes(Path("cd3.lst"), "old three\r\n");
    ASSERT_EQ(link(Path("cd3.lst").c_str(), Path("mwork/Farea.Dat").c_str()), 0);
    ASSERT_EQ(OpenList(Path("cd3.lst"), list), ErrorNumber::none);
    EXPECT_EQ(DosKeepNamedFromList(areaName, KeptFile::areaFile, list), ErrorNumber {75});
    EXPECT_EQ(list, noHandle);
    EXPECT_EQ(ReadBytes(Path("cd3.lst")), "old three\r\n");

    ASSERT_EQ(unlink(Path("mwork/Farea.Dat").c_str()), 0);
    WriteBytes(Path("cd4.lst"), "old four\r\n");
    ASSERT_EQ(OpenList(Path("cd4.lst"), list), ErrorNumber::none);
    EXPECT_EQ(DosKeepNamedFromList(areaName, KeptFile::areaFile, list), ErrorNumber::none);
    EXPECT_EQ(DosClose(list), ErrorNumber::none);
    EXPECT_FALSE(PathExists(Path("mwork/FAREA.DAT")));
}

// The directory a list is in may itself be a link: the sysop configured it.
TEST_F(DosFileTest, AListDirectoryThatIsALinkIsFollowed)
{
    std::filesystem::create_directory(Path("real"));
    std::filesystem::create_symlink(Path("real"), Path("lists"));
    WriteBytes(Path("real/CD2.LST"), "old\r\n");
    for (const char* name : {"cd1.lst", "cd2.lst"}) {
        Handle handle = noHandle;
        ASSERT_EQ(OpenList(Path("lists") + "\\" + name, handle), ErrorNumber::none) << name;
        EXPECT_EQ(Write(handle, "7\r\n"), ErrorNumber::none);
        EXPECT_EQ(DosClose(handle), ErrorNumber::none);
    }
    EXPECT_EQ(ReadBytes(Path("real/cd1.lst")), "7\r\n");
    EXPECT_EQ(ReadBytes(Path("real/CD2.LST")), "7\r\n");
    EXPECT_EQ(std::filesystem::read_symlink(Path("lists")), Path("real"));
}

// A record file must have positions: a FIFO opens without waiting, in any
// access mode, and is refused before it is read; a socket is refused at its
// open. A character device reads as a file of length 0.
TEST_F(DosFileTest, ARecordFileMustHavePositions)
{
    ASSERT_EQ(mkfifo(Path("FAREA.DAT").c_str(), 0666), 0);
    char record[4096];
    uint32_t got = 0;
    for (Access access : {Access::readWrite, Access::readOnly}) {
        Handle handle = noHandle;
        ASSERT_EQ(DosOpen(Path("FAREA.DAT"), access, FileUse::records, handle), ErrorNumber::none);
        EXPECT_EQ(DosKeepFromLists(handle, KeptFile::areaFile), ErrorNumber {75});
        EXPECT_EQ(DosRead(handle, record, sizeof record, got), ErrorNumber {75});
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(DosClose(handle), ErrorNumber::none);
    }
    Handle handle = noHandle;
    EXPECT_EQ(DosOpen(Path("FAREA.DAT"), Access::writeOnly, FileUse::records, handle),
              ErrorNumber {75});
    EXPECT_EQ(handle, noHandle);

    if (MakeSocket(Path("SOCKET.DAT"))) {
        EXPECT_EQ(DosOpen(Path("SOCKET.DAT"), Access::readWrite, FileUse::records, handle),
                  ErrorNumber {75});
        // Opened as anything but a record file, the host's ENXIO is the table's.
        EXPECT_EQ(DosOpen(Path("SOCKET.DAT"), Access::readOnly, FileUse::input, handle),
                  ErrorNumber {71});
    }

    std::filesystem::create_symlink("/dev/zero", Path("ZERO.DAT"));
    ASSERT_EQ(DosOpen(Path("ZERO.DAT"), Access::readWrite, FileUse::records, handle),
              ErrorNumber::none);
    EXPECT_EQ(DosKeepFromLists(handle, KeptFile::areaFile), ErrorNumber::none);
    std::memset(record, 'x', sizeof record);
    EXPECT_EQ(DosRead(handle, record, sizeof record, got), ErrorNumber::none);
    EXPECT_EQ(got, 4096u);
    EXPECT_EQ(std::string(record, 4096), std::string(4096, '\0'));
    uint64_t length = 1;
    EXPECT_EQ(DosFileLength(handle, length), ErrorNumber::none);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(DosClose(handle), ErrorNumber::none);
}

// An existing list costs one call more than its open: the look at what it
// is. A new one pays nothing for it: the file just made is its own.
TEST_F(DosFileTest, AnExistingListCostsItsOpenAndOneLook)
{
    WriteBytes(Path("cd1.lst"), "old\r\n");
    ResetHostCallCounts();
    Handle handle = noHandle;
    ASSERT_EQ(OpenList(Path("cd1.lst"), handle), ErrorNumber::none);
    EXPECT_EQ(CountHostCalls().open, 1u);
    EXPECT_EQ(CountHostCalls().stat, 1u);
    EXPECT_EQ(TotalHostCalls(), 2u);
    EXPECT_EQ(DosClose(handle), ErrorNumber::none);
}

// The per-record cost that the run pays millions of times.
TEST_F(DosFileTest, ARecordReadIsOpenPreadClose)
{
    std::filesystem::create_directory(Path("mwork"));
    WriteBytes(Path("mwork/farea.dat"), std::string(8192, 'r'));
    std::filesystem::create_directory(Path("EXACT"));
    WriteBytes(Path("EXACT/FAREA.DAT"), std::string(8192, 'r'));
    for (const std::string& name : {dir + "\\MWORK\\FAREA.DAT", dir + "\\EXACT\\\\FAREA.DAT"}) {
        SCOPED_TRACE(name);
        char record[4096];
        for (int pass = 0; pass < 3; ++pass) {
            ResetHostCallCounts();
            Handle handle = noHandle;
            ASSERT_EQ(DosOpen(name, Access::readWrite, FileUse::records, handle),
                      ErrorNumber::none);
            DosSeek(handle, 4096);
            uint32_t got = 0;
            ASSERT_EQ(DosRead(handle, record, sizeof record, got), ErrorNumber::none);
            EXPECT_EQ(got, 4096u);
            EXPECT_EQ(DosClose(handle), ErrorNumber::none);
            if (pass > 0 || name.find("EXACT") != std::string::npos) {
                EXPECT_EQ(CountHostCalls().open, 1u);
                EXPECT_EQ(CountHostCalls().io, 1u);
                EXPECT_EQ(CountHostCalls().close, 1u);
                EXPECT_EQ(TotalHostCalls(), 3u);
            }
        }
    }
}

// A remembered resolution names a file that is then renamed: the next read
// resolves afresh, and from then on a record read costs its three calls
// again. A stale path kept after it failed once would be tried, and fail,
// before every read: a fourth call on each.
TEST_F(DosFileTest, ARecordFileRenamedAwayIsResolvedAfreshAndThenCostsTheSame)
{
    std::filesystem::create_directory(Path("mwork"));
    WriteBytes(Path("mwork/farea.dat"), std::string(4096, 'a') + std::string(4096, 'b'));
    const std::string name = dir + "\\MWORK\\FAREA.DAT";
    const auto readCost = [&]() -> uint64_t {
        ResetHostCallCounts();
        Handle handle = noHandle;
        EXPECT_EQ(DosOpen(name, Access::readWrite, FileUse::records, handle), ErrorNumber::none);
        DosSeek(handle, 4096);
        EXPECT_EQ(Read(handle, 4096), std::string(4096, 'b'));
        EXPECT_EQ(DosClose(handle), ErrorNumber::none);
        return TotalHostCalls();
    };
    readCost(); // found in another spelling and remembered
    EXPECT_EQ(readCost(), 3u);

    struct Rename {
        const char* name;
        const char* directory; // the directory's and the file's new spellings
        const char* file;
        uint64_t firstCost; // of the first read after it; 0: not fixed here
    };
    const Rename renames[] = {
        // Yet another spelling: looked up again, in a listing or two.
        {"to a third spelling", "Mwork", "Farea.Dat", 0},
        // The spelling the name is built in: the remembered path fails once,
        // then the name itself opens.
        {"to the spelling as built", "MWORK", "FAREA.DAT", 4},
    };
    std::string at = "mwork/farea.dat";
    for (const Rename& r : renames) {
        SCOPED_TRACE(r.name);
        const std::string directory = at.substr(0, at.find('/'));
        std::filesystem::rename(Path(directory), Path(r.directory));
        std::filesystem::rename(Path(std::string(r.directory) + at.substr(at.find('/'))),
                                Path(std::string(r.directory) + "/" + r.file));
        at = std::string(r.directory) + "/" + r.file;
        const uint64_t first = readCost();
        if (r.firstCost != 0) {
            EXPECT_EQ(first, r.firstCost);
        } else {
            EXPECT_GT(first, 3u);
        }
        EXPECT_EQ(readCost(), 3u);
        EXPECT_EQ(readCost(), 3u);
    }
}

} // namespace

namespace {

// The same DOS name opened again after its drive was mapped elsewhere must
// follow the mapping, although the name itself did not change.
TEST_F(DosFileTest, SameNameFollowsTheDriveMapping)
{
    std::filesystem::create_directories(Path("one"));
    std::filesystem::create_directories(Path("two"));
    WriteBytes(Path("one/F.DAT"), "first");
    WriteBytes(Path("two/F.DAT"), "second");
    for (const char* sub : {"one", "two", "one"}) {
        ASSERT_EQ(setenv("ROMLIST_DRIVE_X", Path(sub).c_str(), 1), 0);
        Handle handle = noHandle;
        ASSERT_EQ(DosOpen("X:\\F.DAT", Access::readOnly, FileUse::input, handle), ErrorNumber::none)
            << sub;
        EXPECT_EQ(Read(handle, 10), std::string(sub) == "one" ? "first" : "second") << sub;
        EXPECT_EQ(DosClose(handle), ErrorNumber::none);
    }
    ASSERT_EQ(unsetenv("ROMLIST_DRIVE_X"), 0);
    Handle handle = noHandle;
    EXPECT_EQ(DosOpen("X:\\F.DAT", Access::readOnly, FileUse::input, handle), ErrorNumber {68});
}

} // namespace

namespace {

// The most bytes that a replaced pread, pwrite or write moves in one call,
// as a FUSE or network file system may hand them over.
std::size_t pieceLimit = 0;
ssize_t PreadInPieces(int fd, void* buffer, size_t count, off_t at)
{
    return pread(fd, buffer, std::min(count, pieceLimit), at);
}
ssize_t PwriteInPieces(int fd, const void* buffer, size_t count, off_t at)
{
    return pwrite(fd, buffer, std::min(count, pieceLimit), at);
}

// A read is continued until the count has come or the file ends there, a
// write until all its bytes are stored: in pieces of 1, 7 or 4095 bytes
// they give exactly what whole calls give. Whole, a read or write is one
// call; only a read that meets the end pays one more, to see it.
TEST_F(DosFileTest, ReadsAndWritesInPiecesAreContinuedUntilWhole)
{
    const std::string bytes = PatternBytes(10000);
    WriteBytes(Path("f"), bytes);
    struct Piece {
        uint64_t at;
        uint32_t count;
    };
    // Whole records, the short last one, at the very end, past it.
    const Piece reads[]
        = {{0, 4096}, {4096, 4096}, {8192, 4096}, {9999, 10}, {10000, 5}, {20000, 4}};
    for (std::size_t piece :
         {std::size_t {0}, std::size_t {1}, std::size_t {7}, std::size_t {4095}}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece) + " bytes (0: whole)");
        HostCallsKept kept;
        if (piece != 0) {
            pieceLimit = piece;
            host.pread.call = PreadInPieces;
            host.pwrite.call = PwriteInPieces;
        }
        Handle handle = noHandle;
        ASSERT_EQ(DosOpen(Path("f"), Access::readOnly, FileUse::records, handle),
                  ErrorNumber::none);
        for (const Piece& r : reads) {
            SCOPED_TRACE("at " + std::to_string(r.at));
            DosSeek(handle, r.at);
            ResetHostCallCounts();
            const std::string expected = r.at < bytes.size() ? bytes.substr(r.at, r.count) : "";
            EXPECT_EQ(Read(handle, r.count), expected);
            EXPECT_EQ(DosPosition(handle), r.at + expected.size());
            if (piece == 0) {
                EXPECT_EQ(CountHostCalls().io,
                          expected.size() == r.count || expected.empty() ? 1u : 2u);
            }
        }
        EXPECT_EQ(DosClose(handle), ErrorNumber::none);

        ASSERT_EQ(OpenList(Path("out"), handle), ErrorNumber::none);
        ResetHostCallCounts();
        EXPECT_EQ(Write(handle, std::string_view(bytes).substr(0, 5000)), ErrorNumber::none);
        if (piece == 0) {
            EXPECT_EQ(CountHostCalls().io, 1u);
        }
        EXPECT_EQ(Write(handle, std::string_view(bytes).substr(5000)), ErrorNumber::none);
        EXPECT_EQ(DosClose(handle), ErrorNumber::none);
        EXPECT_EQ(ReadBytes(Path("out")), bytes);
        std::filesystem::remove(Path("out"));
    }
}

// A write that stores nothing while bytes remain is disk full: a host that
// says so only this way must not be asked for ever, nor taken as done.
ssize_t StoresNothing(int, const void*, size_t, off_t)
{
    return 0;
}
ssize_t StoresThreeThenNothing(int fd, const void* buffer, size_t count, off_t at)
{
    return at == 0 ? pwrite(fd, buffer, std::min<size_t>(count, 3), at) : 0;
}

TEST_F(DosFileTest, AWriteThatStoresNothingIsDiskFull)
{
    for (auto store : {StoresNothing, StoresThreeThenNothing}) {
        HostCallsKept kept;
        host.pwrite.call = store;
        Handle handle = noHandle;
        ASSERT_EQ(OpenList(Path("out"), handle), ErrorNumber::none);
        ForgetFailure();
        EXPECT_EQ(Write(handle, "12345"), ErrorNumber::diskFull);
        EXPECT_EQ(DosPosition(handle), store == StoresNothing ? 0u : 3u);
        EXPECT_EQ(failureNote.number, ErrorNumber::diskFull);
        EXPECT_STREQ(failureNote.what, "a write that stored nothing: the disk is full");
        EXPECT_EQ(NotedText(failureNote.path), Path("out"));
        EXPECT_EQ(DosClose(handle), ErrorNumber::none);
        std::filesystem::remove(Path("out"));
    }
}

// The refusals that the layer decides itself name the file and say what
// was wrong, whatever a host call said before.
TEST_F(DosFileTest, TheLayersOwnRefusalsSayWhatWasWrong)
{
    WriteBytes(Path("f"), "abc");
    Handle readOnly = noHandle;
    Handle writeOnly = noHandle;
    ASSERT_EQ(DosOpen(Path("f"), Access::readOnly, FileUse::input, readOnly), ErrorNumber::none);
    ASSERT_EQ(DosOpen(Path("f"), Access::writeOnly, FileUse::input, writeOnly), ErrorNumber::none);
    struct Case {
        const char* name;
        std::function<ErrorNumber()> refused;
        const char* what;
    };
    const Case cases[] = {
        {"a read through a write-only handle",
         [&] {
             char byte;
             uint32_t got = 0;
             return DosRead(writeOnly, &byte, 1, got);
         },
         "a read through a handle open for writing only (the file may be written, not read)"},
        {"a write through a read-only handle", [&] { return Write(readOnly, "x"); },
         "a write through a handle open for reading only"},
        {"a cut through a read-only handle", [&] { return DosWrite(readOnly, nullptr, 0); },
         "a write through a handle open for reading only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle missing = noHandle;
        // A host error noted just before, which the line must not tell.
        ASSERT_EQ(DosOpen(Path("none"), Access::readOnly, FileUse::input, missing),
                  ErrorNumber {53});
        EXPECT_EQ(c.refused(), ErrorNumber {75});
        EXPECT_EQ(failureNote.number, ErrorNumber {75});
        EXPECT_EQ(failureNote.hostError, 0);
        EXPECT_STREQ(failureNote.what, c.what);
        EXPECT_EQ(NotedText(failureNote.path), Path("f"));
    }
    DosClose(writeOnly);
    DosClose(readOnly);
}

// The passing refusal: an open without blocking that a lease being broken
// refuses (EAGAIN) is made again after short waits, up to the lease-break
// time, read from the host when the refusal comes; only then is it 70. The
// waits are counted, not slept.
int refusalsLeft = 0; // -1: every open of "leased" is refused
int opensOfLeased = 0;
long waitedMs = 0;
std::string leaseBreakFile; // what the host's lease-break time is read from; "": none

int OpenRefusedWhileLeased(const char* path, int flags, mode_t mode)
{
    const std::string_view name(path);
    if (name == "/proc/sys/fs/lease-break-time") {
        if (leaseBreakFile.empty()) {
            errno = ENOENT;
            return -1;
        }
        return open(leaseBreakFile.c_str(), flags, mode);
    }
    if (name.ends_with("leased") && (flags & O_CREAT) == 0) {
        ++opensOfLeased;
        if (refusalsLeft != 0) {
            if (refusalsLeft > 0)
                --refusalsLeft;
            errno = EWOULDBLOCK;
            return -1;
        }
    }
    return open(path, flags, mode);
}

int CountedWait(const timespec* wait, timespec*)
{
    waitedMs += wait->tv_sec * 1000 + wait->tv_nsec / 1'000'000;
    return 0;
}

TEST_F(DosFileTest, AnOpenRefusedWhileALeaseIsBrokenIsMadeAgain)
{
    WriteBytes(Path("leased"), "abc");
    WriteBytes(Path("break-time"), "2\n");
    struct Case {
        const char* name;
        int refusals;
        std::string breakTime; // the file the host's time is read from
        bool list;             // opened as a list (else as a record file)
        int error;
        int opens;
        long waitedAtLeast, waitedBelow;
    };
    const Case cases[] = {
        {"given up at once", 1, "", false, 0, 2, 1, 2},
        {"given up after five refusals", 5, "", false, 0, 6, 31, 32},
        {"a list's open", 5, "", true, 0, 6, 31, 32},
        {"outlasting a lease-break time of 2 s", -1, Path("break-time"), false, 70, -1, 2000, 2100},
        {"outlasting 45 s, the time when it cannot be read", -1, "", false, 70, -1, 45000, 45100},
        {"outlasting 45 s, a time that is no number", -1, Path("f"), true, 70, -1, 45000, 45100},
    };
    WriteBytes(Path("f"), "none\n");
    HostCallsKept kept;
    host.open.call = OpenRefusedWhileLeased;
    host.nanosleep.call = CountedWait;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        refusalsLeft = c.refusals;
        leaseBreakFile = c.breakTime;
        opensOfLeased = 0;
        waitedMs = 0;
        Handle handle = noHandle;
        const ErrorNumber error = c.list
            ? OpenList(Path("leased"), handle)
            : DosOpen(Path("leased"), Access::readOnly, FileUse::records, handle);
        EXPECT_EQ(error, ErrorNumber {c.error});
        if (c.opens >= 0) {
            EXPECT_EQ(opensOfLeased, c.opens);
        }
        EXPECT_GE(waitedMs, c.waitedAtLeast);
        EXPECT_LT(waitedMs, c.waitedBelow);
        if (c.error == 0) {
            EXPECT_EQ(Read(handle, 3), c.list ? "error 75" : "abc");
        } else {
            EXPECT_EQ(failureNote.hostError, EWOULDBLOCK);
        }
        DosClose(handle);
    }
    // An open that may block is never refused so: its EAGAIN is a lock
    // held elsewhere, reported at once.
    refusalsLeft = 1;
    waitedMs = 0;
    Handle handle = noHandle;
    EXPECT_EQ(DosOpen(Path("leased"), Access::readOnly, FileUse::input, handle), ErrorNumber {70});
    EXPECT_EQ(waitedMs, 0);
}

// An empty list is deleted only while its name still names the file the
// run wrote: the list directory replaced by a link to another one between
// the close and the delete's open of the directory (or, when an earlier
// delete keeps it open, the stat that tells whether its path names it
// still) leaves the stranger of that name alone, and the list the run
// wrote as it was. Once the directory is open, a swap (before the look, or
// before the unlink) cannot reach the stranger: the list written is
// deleted where it is.
std::string swapFrom, swapTo;
void SwapNow()
{
    if (swapFrom.empty())
        return;
    std::filesystem::rename(swapFrom, swapFrom + ".old");
    std::filesystem::create_directory_symlink(swapTo, swapFrom);
    swapFrom.clear();
}
int SwappedAtTheDirectorysOpen(const char* path, int flags, mode_t mode)
{
    if ((flags & O_DIRECTORY) != 0)
        SwapNow();
    return open(path, flags, mode);
}
int SwappedAtTheDirectorysStat(const char* path, struct stat* info)
{
    SwapNow();
    return stat(path, info);
}
int SwappedAtTheLook(int directory, const char* path, struct stat* info, int flags)
{
    SwapNow();
    return fstatat(directory, path, info, flags);
}
int SwappedAtTheUnlink(int directory, const char* path, int flags)
{
    SwapNow();
    return unlinkat(directory, path, flags);
}

enum class Swap { never, atTheDirectorysOpen, atTheKeptDirectorysStat, atTheLook, atTheUnlink };

// The table's entry that makes the swap, inside a HostCallsKept scope.
void SwapAt(Swap swap)
{
    if (swap == Swap::atTheDirectorysOpen)
        host.open.call = SwappedAtTheDirectorysOpen;
    if (swap == Swap::atTheKeptDirectorysStat)
        host.stat.call = SwappedAtTheDirectorysStat;
    if (swap == Swap::atTheLook)
        host.fstatat.call = SwappedAtTheLook;
    if (swap == Swap::atTheUnlink)
        host.unlinkat.call = SwappedAtTheUnlink;
}

TEST_F(DosFileTest, AnEmptyListIsDeletedOnlyWhileItsNameNamesTheFileWritten)
{
    for (bool existed : {false, true}) {
        for (Swap swap : {Swap::never, Swap::atTheDirectorysOpen, Swap::atTheKeptDirectorysStat,
                          Swap::atTheLook, Swap::atTheUnlink}) {
            SCOPED_TRACE(std::string(existed ? "an old list" : "a new list") + ", swap "
                         + std::to_string(static_cast<int>(swap)));
            // A list of an earlier case, left by a refused delete, is one of
            // the run's lists until forgotten; its inode may come back here.
            ForgetKeptFiles();
            TempDir root {"romlist-delete"};
            std::filesystem::create_directory(root / "LISTS");
            std::filesystem::create_directory(root / "OTHER");
            WriteBytes(root / "OTHER/cd3.lst", "a stranger\r\n");
            if (existed)
                WriteBytes(root / "LISTS/cd3.lst", "old three\r\n");
            const std::string name = root / "LISTS\\cd3.lst";
            Handle handle = noHandle;
            ASSERT_EQ(OpenList(name, handle), ErrorNumber::none);
            const FileIdentity written = DosIdentity(handle);
            EXPECT_TRUE(written.known);
            EXPECT_EQ(DosWrite(handle, nullptr, 0), ErrorNumber::none);
            EXPECT_EQ(DosClose(handle), ErrorNumber::none);
            if (swap == Swap::atTheKeptDirectorysStat) {
                // An earlier delete in the directory, which keeps it open.
                WriteBytes(root / "LISTS/cd2.lst", "");
                ASSERT_EQ(DosDelete(root / "LISTS\\cd2.lst", IdentityAt(root / "LISTS/cd2.lst")),
                          ErrorNumber::none);
            }
            HostCallsKept kept;
            swapFrom = swap == Swap::never ? "" : root / "LISTS";
            swapTo = root / "OTHER";
            SwapAt(swap);
            const ErrorNumber error = DosDelete(name, written);
            if (swap == Swap::never) {
                EXPECT_EQ(error, ErrorNumber::none);
                EXPECT_FALSE(PathExists(root / "LISTS/cd3.lst"));
                continue;
            }
            EXPECT_EQ(ReadBytes(root / "OTHER/cd3.lst"), "a stranger\r\n");
            if (swap != Swap::atTheDirectorysOpen && swap != Swap::atTheKeptDirectorysStat) {
                EXPECT_EQ(error, ErrorNumber::none);
                EXPECT_FALSE(PathExists(root / "LISTS.old/cd3.lst"));
                continue;
            }
            EXPECT_EQ(error, ErrorNumber {75});
            EXPECT_EQ(ReadBytes(root / "LISTS.old/cd3.lst"), "");
            EXPECT_EQ(failureNote.hostError, 0);
            EXPECT_STREQ(failureNote.what,
                         "the name names another file now than the list written, so it is not "
                         "deleted");
            EXPECT_EQ(NotedText(failureNote.path), root / "LISTS/cd3.lst");
        }
    }
}

// EINTR where the call took effect: an unlink done and then interrupted
// finds the name gone when made again, which is its success; a close
// interrupted has closed the descriptor, and is not made again.
int unlinkInterruptions = 0;
int UnlinkedThenInterrupted(int directory, const char* path, int flags)
{
    if (unlinkInterruptions-- > 0) {
        unlinkat(directory, path, flags);
        errno = EINTR;
        return -1;
    }
    return unlinkat(directory, path, flags);
}
int ClosedThenInterrupted(int fd)
{
    close(fd);
    errno = EINTR;
    return -1;
}

TEST_F(DosFileTest, ACallThatTookEffectBeforeItsInterruptionIsDone)
{
    for (int interruptions : {1, 2, 3}) {
        SCOPED_TRACE(std::to_string(interruptions) + " interruptions");
        WriteBytes(Path("cd1.lst"), "");
        HostCallsKept kept;
        unlinkInterruptions = interruptions;
        host.unlinkat.call = UnlinkedThenInterrupted;
        EXPECT_EQ(DosDelete(Path("cd1.lst"), IdentityAt(Path("cd1.lst"))), ErrorNumber::none);
        EXPECT_FALSE(PathExists(Path("cd1.lst")));
    }
    WriteBytes(Path("f"), "f");
    ForgetKeptFiles(); // the deletes' directory, kept open since
    const std::set<int> before = OpenDescriptors();
    HostCallsKept kept;
    host.close.call = ClosedThenInterrupted;
    for (FileUse use : {FileUse::input, FileUse::output}) {
        Handle handle = noHandle;
        ASSERT_EQ(DosOpen(Path("f"), Access::readWrite, use, handle), ErrorNumber::none);
        ResetHostCallCounts();
        EXPECT_EQ(DosClose(handle), ErrorNumber::none);
        EXPECT_EQ(CountHostCalls().close, 1u);
        EXPECT_EQ(OpenDescriptors(), before);
    }
    // The delete's directory, kept for the next delete and closed once at
    // the end as well.
    WriteBytes(Path("cd2.lst"), "");
    ResetHostCallCounts();
    EXPECT_EQ(DosDelete(Path("cd2.lst"), IdentityAt(Path("cd2.lst"))), ErrorNumber::none);
    EXPECT_FALSE(PathExists(Path("cd2.lst")));
    EXPECT_EQ(CountHostCalls().close, 0u);
    CloseAllFiles();
    EXPECT_EQ(CountHostCalls().close, 1u);
    EXPECT_EQ(OpenDescriptors(), before);
}

} // namespace
