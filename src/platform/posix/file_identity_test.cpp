// A file is known by its device and its inode together, as a hard link
// shows: two file systems hand out the same inode numbers, so a list on
// one is never the area file on another for that. And the area file's
// identity, taken afresh at every list's open, is forgotten when the area
// file is gone then, so that no later list is refused for an inode the old
// file left behind. The host-call table hands the file services the device
// and inode numbers that show it.

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos_file.h"
#include "platform/posix/host_calls.h"

#include "files.h"
#include "open_list.h"
#include "temp_dir.h"

namespace {

// The fstat of the file whose inode is asked shows told instead: another
// file system's device, or an inode number that came back for a new file.
ino_t asked = 0;
dev_t toldDevice = 0;
ino_t toldInode = 0;

int FstatTelling(int fd, struct stat* info)
{
    const int result = ::fstat(fd, info);
    if (result == 0 && info->st_ino == asked) {
        info->st_dev = toldDevice;
        info->st_ino = toldInode;
    }
    return result;
}

struct stat Identity(const std::string& path)
{
    struct stat info { };
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info;
}

class FileIdentity : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteBytes(areaFile, "the area file");
        for (const char* list : {"cd1.lst", "cd2.lst", "cd3.lst"})
            WriteBytes(scratch / list, "old\r\n");
        area = Identity(areaFile);
        asked = 0; // an inode of an earlier test's may have come back
        host.fstat.call = FstatTelling;
    }
    void TearDown() override
    {
        CloseAllFiles();
        ForgetKeptFiles();
    }

    // The list's fstat tells the device and inode given.
    static void Tell(const std::string& list, dev_t device, ino_t inode)
    {
        asked = Identity(list).st_ino;
        toldDevice = device;
        toldInode = inode;
    }

    HostCallsKept kept;
    TempDir scratch {"romlist-identity"};
    const std::string areaFile = scratch / "FAREA.DAT";
    struct stat area { };
};

TEST_F(FileIdentity, TheSameInodeOnAnotherDeviceIsAnotherFile)
{
    Handle handle = noHandle;
    ASSERT_EQ(DosOpen(areaFile, Access::readOnly, FileUse::records, handle), ErrorNumber::none);
    ASSERT_EQ(DosKeepFromLists(handle, KeptFile::areaFile), ErrorNumber::none);
    DosClose(handle);

    // The area file's inode on the area file's device is the area file.
    const std::string first = scratch / "cd1.lst";
    Tell(first, area.st_dev, area.st_ino);
    EXPECT_EQ(OpenList(first, handle), ErrorNumber {75});
    EXPECT_EQ(ReadBytes(first), "old\r\n");

    // On another device it is not: the list is written, at its open and at
    // the area file's look that follows it.
    const std::string second = scratch / "cd2.lst";
    Tell(second, area.st_dev + 1, area.st_ino);
    ASSERT_EQ(OpenList(second, handle), ErrorNumber::none);
    EXPECT_EQ(DosKeepNamedFromList(areaFile, KeptFile::areaFile, handle), ErrorNumber::none);
    ASSERT_NE(handle, noHandle);
    EXPECT_EQ(DosWrite(handle, "1\r\n", 3), ErrorNumber::none);
    EXPECT_EQ(DosClose(handle), ErrorNumber::none);
    EXPECT_EQ(ReadBytes(second), "1\r\n");

    // Nor is a list of the run on another device with the same inode.
    const std::string third = scratch / "cd3.lst";
    const struct stat secondList = Identity(second);
    Tell(third, area.st_dev + 1, secondList.st_ino);
    ASSERT_EQ(OpenList(third, handle), ErrorNumber::none);
    EXPECT_EQ(DosClose(handle), ErrorNumber::none);
}

TEST_F(FileIdentity, AnAreaFileGoneAtAListsOpenIsForgotten)
{
    Handle handle = noHandle;
    ASSERT_EQ(OpenList(scratch / "cd1.lst", handle), ErrorNumber::none);
    ASSERT_EQ(DosKeepNamedFromList(areaFile, KeptFile::areaFile, handle), ErrorNumber::none);
    ASSERT_EQ(DosClose(handle), ErrorNumber::none);

    // An updater's delete, caught before its copy: at the next list's open
    // the area file is not there.
    ASSERT_EQ(unlink(areaFile.c_str()), 0);
    ASSERT_EQ(OpenList(scratch / "cd2.lst", handle), ErrorNumber::none);
    ASSERT_EQ(DosKeepNamedFromList(areaFile, KeptFile::areaFile, handle), ErrorNumber::none);
    ASSERT_EQ(DosClose(handle), ErrorNumber::none);

    // Its inode came back for the next list: that list is no area file.
    const std::string third = scratch / "cd3.lst";
    Tell(third, area.st_dev, area.st_ino);
    ASSERT_EQ(OpenList(third, handle), ErrorNumber::none);
    EXPECT_EQ(DosWrite(handle, "3\r\n", 3), ErrorNumber::none);
    EXPECT_EQ(DosClose(handle), ErrorNumber::none);
    EXPECT_EQ(ReadBytes(third), "3\r\n");
}

} // namespace
