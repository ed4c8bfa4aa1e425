#include "platform/dos_file.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "common/files_for_tests.h"
#include "platform/host_error.h"
#include "platform/socket_for_tests.h"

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
    if (int error = DosRead(handle, buffer.data(), count, got); error != 0)
        return "error " + std::to_string(error);
    buffer.resize(got);
    return buffer;
}

int Write(Handle handle, std::string_view bytes)
{
    return DosWrite(handle, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

class DosFileTest : public ::testing::Test {
protected:
    void TearDown() override { CloseAllFiles(); }
    std::string Path(std::string_view name) const { return scratch / std::string(name); }

    ScratchDir scratch {"romlist-file"};
    const std::string dir = scratch.path;
};

TEST_F(DosFileTest, EachHandleKeepsItsOwnPosition)
{
    WriteAll(Path("digits"), "0123456789");
    Handle first = noHandle;
    Handle second = noHandle;
    ASSERT_EQ(DosOpen(Path("digits"), Access::readOnly, FileUse::input, first), 0);
    ASSERT_EQ(DosOpen(Path("digits"), Access::readWrite, FileUse::input, second), 0);
    EXPECT_NE(first, second);
    DosSeek(first, 2);
    EXPECT_EQ(Read(first, 3), "234");
    EXPECT_EQ(Read(second, 2), "01");
    EXPECT_EQ(Read(first, 2), "56");
    EXPECT_EQ(Write(second, "ab"), 0);
    EXPECT_EQ(Read(first, 10), "789");
    EXPECT_EQ(Read(first, 10), ""); // at the end: nothing, and no error
    DosSeek(first, 100);
    EXPECT_EQ(Read(first, 10), ""); // beyond the end as well
    DosSeek(first, 0);
    EXPECT_EQ(Read(first, 5), "01ab4");
    EXPECT_EQ(Read(second, 1), "4");
    EXPECT_EQ(CloseFile(first), 0);
    EXPECT_EQ(first, noHandle);
    EXPECT_EQ(CloseFile(second), 0);
    EXPECT_EQ(ReadAll(Path("digits")), "01ab456789");
}

TEST_F(DosFileTest, TheAccessModeIsKept)
{
    WriteAll(Path("f"), "abc");
    Handle handle = noHandle;
    ASSERT_EQ(DosOpen(Path("f"), Access::readOnly, FileUse::output, handle), 0);
    EXPECT_EQ(Read(handle, 1), "a");
    EXPECT_EQ(Write(handle, "x"), 75);
    EXPECT_EQ(DosWrite(handle, nullptr, 0), 75);
    EXPECT_EQ(CloseFile(handle), 75); // the close's cut is refused, the close is made
    EXPECT_EQ(handle, noHandle);
    EXPECT_EQ(ReadAll(Path("f")), "abc");
    ASSERT_EQ(DosOpen(Path("f"), Access::writeOnly, FileUse::input, handle), 0);
    EXPECT_EQ(Read(handle, 1), "error 75");
    EXPECT_EQ(Write(handle, "x"), 0);
    EXPECT_EQ(CloseFile(handle), 0);
    EXPECT_EQ(ReadAll(Path("f")), "xbc");
}

TEST_F(DosFileTest, WritesGoAtThePosition)
{
    Handle handle = noHandle;
    ASSERT_EQ(DosCreate(Path("out"), FileUse::input, handle), 0);
    EXPECT_EQ(Write(handle, "abc"), 0);
    EXPECT_EQ(Write(handle, "de"), 0);
    DosSeek(handle, 1);
    EXPECT_EQ(Write(handle, "X"), 0);
    EXPECT_EQ(Read(handle, 1), "error 75"); // write-only: access denied
    EXPECT_EQ(CloseFile(handle), 0);
    EXPECT_EQ(ReadAll(Path("out")), "aXcde"); // an input-use close cuts nothing
}

TEST_F(DosFileTest, ZeroByteWriteCutsARegularFile)
{
    WriteAll(Path("f"), "abcdefgh");
    Handle handle = noHandle;
    ASSERT_EQ(DosOpen(Path("f"), Access::readWrite, FileUse::input, handle), 0);
    DosSeek(handle, 3);
    EXPECT_EQ(DosWrite(handle, nullptr, 0), 0);
    EXPECT_EQ(SizeOf(Path("f")), 3u);
    DosSeek(handle, 10);
    EXPECT_EQ(DosWrite(handle, nullptr, 0), 0); // beyond the end it extends
    EXPECT_EQ(SizeOf(Path("f")), 10u);
    EXPECT_EQ(CloseFile(handle), 0);
    EXPECT_EQ(ReadAll(Path("f")), std::string("abc\0\0\0\0\0\0\0", 10));
}

TEST_F(DosFileTest, ZeroByteWriteOnADeviceDoesNothing)
{
    Handle handle = noHandle;
    ASSERT_EQ(DosOpen("/dev/null", Access::writeOnly, FileUse::output, handle), 0);
    EXPECT_EQ(DosWrite(handle, nullptr, 0), 0);
    EXPECT_EQ(Write(handle, "abc"), 0);
    DosSeek(handle, 7);
    EXPECT_EQ(DosWrite(handle, nullptr, 0), 0);
    EXPECT_EQ(CloseFile(handle), 0); // the close's cut does nothing either
    ASSERT_EQ(DosOpen("\\dev\\null", Access::readWrite, FileUse::input, handle), 0);
    EXPECT_EQ(Read(handle, 4), "");
    EXPECT_EQ(CloseFile(handle), 0);
}

TEST_F(DosFileTest, WriteToDevFullIsDiskFull)
{
    Handle handle = noHandle;
    ASSERT_EQ(DosOpen("/dev/full", Access::writeOnly, FileUse::output, handle), 0);
    EXPECT_EQ(Write(handle, "x"), 61);
    EXPECT_EQ(Write(handle, "\r\n"), 61);
    EXPECT_EQ(CloseFile(handle), 0);
}

TEST_F(DosFileTest, ShortWriteAtTheFileSizeLimitIsDiskFull)
{
    int results[2];
    ASSERT_EQ(pipe(results), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit {1000, 1000};
        int answers[4] = {-1, -1, -1, -1};
        if (setrlimit(RLIMIT_FSIZE, &limit) == 0) {
            Handle handle = noHandle;
            answers[0] = DosCreate(Path("big"), FileUse::output, handle);
            const std::string block(4096, 'b');
            answers[1] = Write(handle, block);  // 1000 bytes stored: short
            answers[2] = Write(handle, "more"); // EFBIG
            DosSeek(handle, 2000);
            answers[3] = DosWrite(handle, nullptr, 0); // a cut past the limit: EFBIG
            DosSeek(handle, 1000);
            CloseFile(handle);
        }
        (void)!write(results[1], answers, sizeof answers);
        _exit(0);
    }
    close(results[1]);
    int answers[4] = {};
    EXPECT_EQ(read(results[0], answers, sizeof answers), static_cast<ssize_t>(sizeof answers));
    close(results[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(answers[0], 0);
    EXPECT_EQ(answers[1], 61);
    EXPECT_EQ(answers[2], 61);
    EXPECT_EQ(answers[3], 61);
    EXPECT_EQ(SizeOf(Path("big")), 1000u);
}

TEST_F(DosFileTest, CreateNewLeavesAnExistingFileAsItIs)
{
    WriteAll(Path("FAREA.DAT"), "keep these bytes");
    EXPECT_EQ(DosCreateNew(Path("FAREA.DAT")), 0);
    EXPECT_EQ(ReadAll(Path("FAREA.DAT")), "keep these bytes");
    EXPECT_EQ(DosCreateNew(Path("farea.dat")), 0); // another spelling of it
    EXPECT_EQ(ReadAll(Path("FAREA.DAT")), "keep these bytes");
    EXPECT_FALSE(Exists(Path("farea.dat")));
    chmod(Path("FAREA.DAT").c_str(), 0444);
    EXPECT_EQ(DosCreateNew(Path("FAREA.DAT")), 0); // read-only and there: no error
}

TEST_F(DosFileTest, CreateNewMakesAnEmptyNormalFile)
{
    const mode_t saved = umask(022);
    const std::set<int> before = OpenDescriptors();
    EXPECT_EQ(DosCreateNew(Path("FAREA.DAT")), 0);
    EXPECT_EQ(OpenDescriptors(), before); // closed at once
    umask(saved);
    struct stat info;
    ASSERT_EQ(stat(Path("FAREA.DAT").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(info.st_size, 0);
    EXPECT_EQ(DosCreateNew(Path("nodir/FAREA.DAT")), 76);
}

TEST_F(DosFileTest, CreateOpensAnExistingFileAsItIs)
{
    WriteAll(Path("CD7.LST"), "hello");
    Handle handle = noHandle;
    ASSERT_EQ(DosCreate(Path("cd7.lst"), FileUse::input, handle), 0);
    EXPECT_EQ(Write(handle, "J"), 0);
    EXPECT_EQ(CloseFile(handle), 0);
    EXPECT_EQ(ReadAll(Path("CD7.LST")), "Jello");
    EXPECT_FALSE(Exists(Path("cd7.lst"))); // no second file beside it

    const mode_t saved = umask(027);
    std::filesystem::create_directory(Path("Lists"));
    ASSERT_EQ(DosCreate(dir + "\\LISTS\\cd8.lst", FileUse::output, handle), 0);
    umask(saved);
    EXPECT_EQ(CloseFile(handle), 0);
    EXPECT_TRUE(Exists(Path("Lists/cd8.lst"))); // the new file as spelled
    struct stat info;
    ASSERT_EQ(stat(Path("Lists/cd8.lst").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(DosCreate(Path("nodir/cd1.lst"), FileUse::output, handle), 76);
    EXPECT_EQ(DosCreate(Path("Lists"), FileUse::output, handle), 75); // a directory
}

TEST_F(DosFileTest, OpenRefusals)
{
    Handle handle = noHandle;
    std::filesystem::create_directory(Path("MWORK"));
    EXPECT_EQ(DosOpen(Path("MWORK/FAREA.DAT"), Access::readWrite, FileUse::input, handle), 53);
    EXPECT_EQ(DosOpen(Path("NOWORK/FAREA.DAT"), Access::readWrite, FileUse::input, handle), 76);
    WriteAll(Path("plain"), "x");
    EXPECT_EQ(DosOpen(Path("plain/FAREA.DAT"), Access::readOnly, FileUse::input, handle), 76);
    std::filesystem::create_directory(Path("MWORK/FAREA.DAT"));
    EXPECT_EQ(DosOpen(Path("mwork/farea.dat"), Access::readWrite, FileUse::input, handle), 75);
    EXPECT_EQ(DosOpen(Path("mwork/farea.dat"), Access::writeOnly, FileUse::input, handle), 75);
    EXPECT_EQ(handle, noHandle);
    // Read-only: the directory opens, its read is refused as access denied.
    ASSERT_EQ(DosOpen(Path("mwork/farea.dat"), Access::readOnly, FileUse::input, handle), 0);
    EXPECT_EQ(Read(handle, 4096), "error 75");
    EXPECT_EQ(CloseFile(handle), 0);
}

TEST_F(DosFileTest, OpenOfAReadOnlyFileForWritingIsAccessDenied)
{
    WriteAll(Path("ro"), "x");
    chmod(Path("ro").c_str(), 0444);
    chmod(dir.c_str(), 0755);
    // Root may write any file: the opens are made by a child that is not.
    int results[2];
    ASSERT_EQ(pipe(results), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int answers[4] = {-1, -1, -1, -1};
        if (geteuid() != 0 || (setgid(65534) == 0 && setuid(65534) == 0)) {
            Handle handle = noHandle;
            answers[0] = DosOpen(Path("ro"), Access::readWrite, FileUse::input, handle);
            answers[1] = DosOpen(Path("ro"), Access::writeOnly, FileUse::input, handle);
            answers[2] = DosOpen(Path("ro"), Access::readOnly, FileUse::input, handle);
            answers[3] = Read(handle, 2) == "x" ? 0 : 1;
        }
        (void)!write(results[1], answers, sizeof answers);
        _exit(0);
    }
    close(results[1]);
    int answers[4] = {};
    EXPECT_EQ(read(results[0], answers, sizeof answers), static_cast<ssize_t>(sizeof answers));
    close(results[0]);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(answers[0], 75);
    EXPECT_EQ(answers[1], 75);
    EXPECT_EQ(answers[2], 0);
    EXPECT_EQ(answers[3], 0);
}

TEST_F(DosFileTest, DeleteOnlyARegularFile)
{
    std::filesystem::create_directory(Path("cd1.lst"));
    EXPECT_EQ(DosDelete(Path("cd1.lst")), 53);
    EXPECT_TRUE(Exists(Path("cd1.lst")));
    EXPECT_EQ(DosDelete(Path("cd2.lst")), 53);
    EXPECT_EQ(DosDelete(Path("nodir/cd2.lst")), 76);
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0666), 0);
    EXPECT_EQ(DosDelete(Path("fifo")), 53);
    WriteAll(Path("target"), "t");
    std::filesystem::create_symlink(Path("target"), Path("link"));
    EXPECT_EQ(DosDelete(Path("link")), 53);
    EXPECT_TRUE(Exists(Path("link")));
    WriteAll(Path("CD3.LST"), "3\r\n");
    EXPECT_EQ(DosDelete(Path("cd3.lst")), 0);
    EXPECT_FALSE(Exists(Path("CD3.LST")));
    EXPECT_EQ(DosDelete(Path("cd3.lst")), 53);
    EXPECT_EQ(DosDelete(Path("target")), 0);
    EXPECT_FALSE(Exists(Path("target")));
}

TEST_F(DosFileTest, CloseOfAnOutputHandleCutsAtThePosition)
{
    WriteAll(Path("cd4.lst"), "old contents of the list");
    Handle handle = noHandle;
    ASSERT_EQ(DosOpen(Path("cd4.lst"), Access::writeOnly, FileUse::output, handle), 0);
    EXPECT_EQ(Write(handle, "12\r\n"), 0);
    EXPECT_EQ(CloseFile(handle), 0);
    EXPECT_EQ(handle, noHandle);
    EXPECT_EQ(ReadAll(Path("cd4.lst")), "12\r\n");
    EXPECT_EQ(CloseFile(handle), 0); // noHandle: nothing
    Handle stale = 5;
    EXPECT_EQ(CloseFile(stale), 51); // no such open handle
    EXPECT_EQ(stale, noHandle);
    EXPECT_EQ(Read(5, 1), "error 51");
    EXPECT_EQ(Write(5, "x"), 51);
    uint64_t length = 0;
    EXPECT_EQ(DosFileLength(5, length), 51);
}

TEST_F(DosFileTest, CloseAllFilesClosesEveryHandle)
{
    WriteAll(Path("a"), "aaaaaaaa");
    WriteAll(Path("b"), "bbbbbbbb");
    const std::set<int> before = OpenDescriptors();
    Handle handles[3] = {noHandle, noHandle, noHandle};
    ASSERT_EQ(DosOpen(Path("a"), Access::readOnly, FileUse::input, handles[0]), 0);
    ASSERT_EQ(DosOpen(Path("b"), Access::writeOnly, FileUse::output, handles[1]), 0);
    ASSERT_EQ(DosCreate(Path("c"), FileUse::output, handles[2]), 0);
    EXPECT_EQ(Write(handles[1], "B"), 0);
    EXPECT_EQ(Write(handles[2], "C"), 0);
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
    EXPECT_EQ(ReadAll(Path("a")), "aaaaaaaa");
    EXPECT_EQ(ReadAll(Path("b")), "B"); // cut as CloseFile cuts
    EXPECT_EQ(ReadAll(Path("c")), "C");
}

TEST_F(DosFileTest, AFullTableIsTooManyOpenFiles)
{
    WriteAll(Path("f"), "f");
    std::vector<Handle> handles;
    for (int i = 0; i < maxOpenFiles; ++i) {
        Handle handle = noHandle;
        ASSERT_EQ(DosOpen(Path("f"), Access::readOnly, FileUse::input, handle), 0);
        handles.push_back(handle);
    }
    hostCalls = {};
    Handle handle = noHandle;
    EXPECT_EQ(DosOpen(Path("f"), Access::readOnly, FileUse::input, handle), 67);
    EXPECT_EQ(DosCreate(Path("g"), FileUse::output, handle), 67);
    EXPECT_EQ(handle, noHandle);
    EXPECT_EQ(hostCalls.open, 0u);
    EXPECT_FALSE(Exists(Path("g")));
    EXPECT_EQ(CloseFile(handles[3]), 0);
    EXPECT_EQ(DosOpen(Path("f"), Access::readOnly, FileUse::input, handle), 0);
}

TEST_F(DosFileTest, LengthAndPositionsBeyondFourGigabytes)
{
    const uint64_t big = (uint64_t {5} << 30) + 7;
    {
        Handle handle = noHandle;
        ASSERT_EQ(DosCreate(Path("sparse"), FileUse::input, handle), 0);
        DosSeek(handle, big - 3);
        EXPECT_EQ(Write(handle, "end"), 0);
        EXPECT_EQ(CloseFile(handle), 0);
    }
    Handle handle = noHandle;
    ASSERT_EQ(DosOpen(Path("sparse"), Access::readOnly, FileUse::input, handle), 0);
    uint64_t length = 0;
    EXPECT_EQ(DosFileLength(handle, length), 0);
    EXPECT_EQ(length, big);
    DosSeek(handle, big - 3);
    EXPECT_EQ(Read(handle, 10), "end");
    EXPECT_EQ(CloseFile(handle), 0);
    std::filesystem::remove(Path("sparse"));
}

// A list that does not exist yet, once per CD: the open that finds it
// missing, the capitals looked up, one listing of its directory, and the
// create. No stat re-checks the name the open found missing, and none
// looks for the directory that the listing finds.
TEST_F(DosFileTest, ANewListCostsOneLookUpAndOneListing)
{
    std::filesystem::create_directory(Path("LISTS"));
    WriteAll(Path("LISTS/cd1.lst"), "1\r\n");
    for (const char* name : {"cd7.lst", "CD8.LST"}) {
        SCOPED_TRACE(name);
        const bool capitals = std::string_view(name) == "CD8.LST";
        hostCalls = {};
        Handle handle = noHandle;
        ASSERT_EQ(DosCreate(dir + "\\LISTS\\" + name, FileUse::output, handle), 0);
        EXPECT_EQ(hostCalls.open, 2u);
        EXPECT_EQ(hostCalls.stat, capitals ? 0u : 1u); // a name in capitals is looked up once
        EXPECT_EQ(hostCalls.scan, 1u);
        EXPECT_EQ(TotalHostCalls(), capitals ? 3u : 4u);
        EXPECT_EQ(CloseFile(handle), 0);
        EXPECT_TRUE(Exists(Path("LISTS/") + name));
    }
}

// What stands at the path, without following or opening anything but a
// regular file: the bytes, "-> target" for a link, else its kind.
std::string EntryAt(const std::string& path)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return "(absent)";
    if (S_ISREG(info.st_mode))
        return ReadAll(path);
    if (S_ISLNK(info.st_mode))
        return "-> " + std::filesystem::read_symlink(path).string();
    return S_ISFIFO(info.st_mode) ? "<fifo>"
        : S_ISSOCK(info.st_mode)  ? "<socket>"
        : S_ISDIR(info.st_mode)   ? "<directory>"
                                  : "<device>";
}

// A list is written only into a regular file of its own: whatever else
// stands at its name is refused as access denied before anything is cut
// or written, and stays as it was; nothing is created through a link.
TEST_F(DosFileTest, AListMustBeARegularFileOfItsOwn)
{
    WriteAll(Path("FAREA.DAT"), "the area file");
    WriteAll(Path("romlist.cfg"), "the configuration");
    WriteAll(Path("other"), "another file");
    WriteAll(Path("target"), "the target");
    Handle area = noHandle;
    Handle config = noHandle;
    ASSERT_EQ(DosOpen(Path("FAREA.DAT"), Access::readWrite, FileUse::records, area), 0);
    ASSERT_EQ(DosKeepFromLists(area, KeptFile::areaFile), 0);
    ASSERT_EQ(DosOpen(Path("romlist.cfg"), Access::readOnly, FileUse::input, config), 0);
    ASSERT_EQ(DosKeepFromLists(config, KeptFile::configuration), 0);
    CloseFile(area);
    CloseFile(config);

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
    std::vector<std::string> before;
    before.reserve(names.size());
    for (const std::string& name : names)
        before.push_back(EntryAt(Path(name)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle handle = noHandle;
        EXPECT_EQ(DosCreate(dir + "\\" + c.name, FileUse::output, handle), c.error);
        EXPECT_EQ(handle, noHandle);
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(EntryAt(Path(names[i])), before[i]) << names[i];
    EXPECT_FALSE(Exists(Path("nowhere")));
    char byte;
    EXPECT_EQ(read(reader, &byte, 1), 0); // the FIFO got nothing, and its writer is gone
    close(reader);

    // A hard link to a file that is kept from no list is a regular file
    // like any other.
    Handle handle = noHandle;
    ASSERT_EQ(DosCreate(Path("other.lst"), FileUse::output, handle), 0);
    EXPECT_EQ(Write(handle, "5\r\n"), 0);
    EXPECT_EQ(CloseFile(handle), 0);
    EXPECT_EQ(ReadAll(Path("other")), "5\r\n");
    // The area file's identity is taken again for every CD: the file taken
    // last is the one kept.
    ASSERT_EQ(DosOpen(Path("other"), Access::readWrite, FileUse::records, area), 0);
    ASSERT_EQ(DosKeepFromLists(area, KeptFile::areaFile), 0);
    CloseFile(area);
    EXPECT_EQ(DosCreate(Path("other.lst"), FileUse::output, handle), 75);
    ASSERT_EQ(DosCreate(Path("area.lst"), FileUse::output, handle), 0);
    EXPECT_EQ(CloseFile(handle), 0);
}

// The directory a list is in may itself be a link: the sysop configured it.
TEST_F(DosFileTest, AListDirectoryThatIsALinkIsFollowed)
{
    std::filesystem::create_directory(Path("real"));
    std::filesystem::create_symlink(Path("real"), Path("lists"));
    WriteAll(Path("real/CD2.LST"), "old\r\n");
    for (const char* name : {"cd1.lst", "cd2.lst"}) {
        Handle handle = noHandle;
        ASSERT_EQ(DosCreate(Path("lists") + "\\" + name, FileUse::output, handle), 0) << name;
        EXPECT_EQ(Write(handle, "7\r\n"), 0);
        EXPECT_EQ(CloseFile(handle), 0);
    }
    EXPECT_EQ(ReadAll(Path("real/cd1.lst")), "7\r\n");
    EXPECT_EQ(ReadAll(Path("real/CD2.LST")), "7\r\n");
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
        ASSERT_EQ(DosOpen(Path("FAREA.DAT"), access, FileUse::records, handle), 0);
        EXPECT_EQ(DosKeepFromLists(handle, KeptFile::areaFile), 75);
        EXPECT_EQ(DosRead(handle, record, sizeof record, got), 75);
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(CloseFile(handle), 0);
    }
    Handle handle = noHandle;
    EXPECT_EQ(DosOpen(Path("FAREA.DAT"), Access::writeOnly, FileUse::records, handle), 75);
    EXPECT_EQ(handle, noHandle);

    if (MakeSocket(Path("SOCKET.DAT"))) {
        EXPECT_EQ(DosOpen(Path("SOCKET.DAT"), Access::readWrite, FileUse::records, handle), 75);
        // Opened as anything but a record file, the host's ENXIO is the table's.
        EXPECT_EQ(DosOpen(Path("SOCKET.DAT"), Access::readOnly, FileUse::input, handle), 71);
    }

    std::filesystem::create_symlink("/dev/zero", Path("ZERO.DAT"));
    ASSERT_EQ(DosOpen(Path("ZERO.DAT"), Access::readWrite, FileUse::records, handle), 0);
    EXPECT_EQ(DosKeepFromLists(handle, KeptFile::areaFile), 0);
    std::memset(record, 'x', sizeof record);
    EXPECT_EQ(DosRead(handle, record, sizeof record, got), 0);
    EXPECT_EQ(got, 4096u);
    EXPECT_EQ(std::string(record, 4096), std::string(4096, '\0'));
    uint64_t length = 1;
    EXPECT_EQ(DosFileLength(handle, length), 0);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(CloseFile(handle), 0);
}

// An existing list costs one call more than its open: the look at what it
// is. A new one pays nothing for it: the file just made is its own.
TEST_F(DosFileTest, AnExistingListCostsItsOpenAndOneLook)
{
    WriteAll(Path("cd1.lst"), "old\r\n");
    hostCalls = {};
    Handle handle = noHandle;
    ASSERT_EQ(DosCreate(Path("cd1.lst"), FileUse::output, handle), 0);
    EXPECT_EQ(hostCalls.open, 1u);
    EXPECT_EQ(hostCalls.stat, 1u);
    EXPECT_EQ(TotalHostCalls(), 2u);
    EXPECT_EQ(CloseFile(handle), 0);
}

// The per-record cost that the run pays millions of times.
TEST_F(DosFileTest, ARecordReadIsOpenPreadClose)
{
    std::filesystem::create_directory(Path("mwork"));
    WriteAll(Path("mwork/farea.dat"), std::string(8192, 'r'));
    std::filesystem::create_directory(Path("EXACT"));
    WriteAll(Path("EXACT/FAREA.DAT"), std::string(8192, 'r'));
    for (const std::string& name : {dir + "\\MWORK\\FAREA.DAT", dir + "\\EXACT\\\\FAREA.DAT"}) {
        SCOPED_TRACE(name);
        char record[4096];
        for (int pass = 0; pass < 3; ++pass) {
            hostCalls = {};
            Handle handle = noHandle;
            ASSERT_EQ(DosOpen(name, Access::readWrite, FileUse::records, handle), 0);
            DosSeek(handle, 4096);
            uint32_t got = 0;
            ASSERT_EQ(DosRead(handle, record, sizeof record, got), 0);
            EXPECT_EQ(got, 4096u);
            EXPECT_EQ(CloseFile(handle), 0);
            if (pass > 0 || name.find("EXACT") != std::string::npos) {
                EXPECT_EQ(hostCalls.open, 1u);
                EXPECT_EQ(hostCalls.io, 1u);
                EXPECT_EQ(hostCalls.close, 1u);
                EXPECT_EQ(TotalHostCalls(), 3u);
            }
        }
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
    WriteAll(Path("one/F.DAT"), "first");
    WriteAll(Path("two/F.DAT"), "second");
    for (const char* sub : {"one", "two", "one"}) {
        ASSERT_EQ(setenv("ROMLIST_DRIVE_X", Path(sub).c_str(), 1), 0);
        Handle handle = noHandle;
        ASSERT_EQ(DosOpen("X:\\F.DAT", Access::readOnly, FileUse::input, handle), 0) << sub;
        EXPECT_EQ(Read(handle, 10), std::string(sub) == "one" ? "first" : "second") << sub;
        EXPECT_EQ(CloseFile(handle), 0);
    }
    ASSERT_EQ(unsetenv("ROMLIST_DRIVE_X"), 0);
    Handle handle = noHandle;
    EXPECT_EQ(DosOpen("X:\\F.DAT", Access::readOnly, FileUse::input, handle), 68);
}

} // namespace
