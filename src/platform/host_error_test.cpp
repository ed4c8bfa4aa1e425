/*
 * Checks how a host errno becomes a DOS code and then an error number. The table tests pass the
 * state of the last directory as a flag and check both steps. The disk tests pass a path instead,
 * so the answer depends on what exists there. The errno values are handed in as constants; no file
 * operation has to fail to produce them.
 */
#include "platform/host_error.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <vector>

#include "files.h"
#include "temp_dir.h"

namespace {

constexpr HostOperation opening = HostOperation::open;
constexpr HostOperation reading = HostOperation::read;
constexpr HostOperation writing = HostOperation::write;
constexpr HostOperation deleting = HostOperation::remove;
// Must stay above designTable, which copies it during its own initialization: within one file,
// such objects are initialized in order of definition.
const std::vector<HostOperation> everyOperation {opening, reading, writing, deleting};

// One expectation for each pairing of errors with operations. The same errno may stand in several
// rows if their contexts differ: EIO gives 30 for reading, 29 for writing and 31 for opening or
// deleting.
struct Row {
    std::vector<int> errors;
    std::vector<HostOperation> operations;
    // Decides the result for ENOENT: 2 and 53 if true, 3 and 76 if false.
    bool lastDirectoryExists;
    int dosCode;
    int errorNumber;
};

// DESIGN.md section 3, row by row, each in the contexts it names; the error
// numbers are those that MapOsError gives for the DOS codes.
const std::vector<Row> designTable {
    {{ENOENT}, everyOperation, true, 2, 53},
    {{ENOENT}, everyOperation, false, 3, 76},
    {{ENOTDIR, ENAMETOOLONG, ELOOP}, everyOperation, true, 3, 76},
    {{ENOTDIR, ENAMETOOLONG, ELOOP}, everyOperation, false, 3, 76},
    {{EACCES, EPERM, EISDIR, EEXIST}, everyOperation, true, 5, 75},
    {{ENOSPC, EDQUOT}, {opening}, true, 5, 75},
    {{EMFILE, ENFILE}, everyOperation, true, 4, 67},
    {{ENOMEM}, everyOperation, true, 8, 7},
    {{EBADF}, everyOperation, true, 6, 51},
    {{EINVAL}, everyOperation, true, 1, 75},
    {{EROFS}, everyOperation, true, 19, 70},
    {{ENXIO, ENODEV, ENOMEDIUM, ESTALE, ENOTCONN, EHOSTDOWN}, everyOperation, true, 21, 71},
    {{EBUSY, ETXTBSY}, everyOperation, true, 32, 70},
    {{EAGAIN}, everyOperation, true, 33, 70},
    {{EIO}, {reading}, true, 30, 72},
    {{EIO}, {writing}, true, 29, 72},
    {{ENOSPC, EDQUOT, EFBIG}, {writing}, true, dosCodeDiskFull, 61},
    // "any other": errors the table does not name, and the named ones in
    // the contexts that their rows leave out.
    {{EOVERFLOW, ESPIPE, EINTR, EXDEV, 0}, everyOperation, true, 31, 57},
    {{EIO}, {opening, deleting}, true, 31, 57},
    {{ENOSPC, EDQUOT}, {reading, deleting}, true, 31, 57},
    {{EFBIG}, {opening, reading, deleting}, true, 31, 57},
};

TEST(HostErrorTable, EveryRowInItsContexts)
{
    for (const Row& row : designTable) {
        for (int error : row.errors) {
            for (HostOperation operation : row.operations) {
                // The expectations below are shared by all rows, so a failure needs this text to
                // tell which combination it came from.
                SCOPED_TRACE("errno " + std::to_string(error) + ", operation "
                             + std::to_string(static_cast<int>(operation)) + ", directory "
                             + (row.lastDirectoryExists ? "exists" : "missing"));
                const int dosCode = DosCodeOfHostError(error, operation, row.lastDirectoryExists);
                EXPECT_EQ(dosCode, row.dosCode);
                // Takes the code just computed, not the row's, so a wrong first step can fail here
                // too.
                EXPECT_EQ(ErrorNumberOfDosCode(dosCode), row.errorNumber);
            }
        }
    }
}

TEST(HostErrorTable, ShortWriteIsDiskFullWithoutMapOsError)
{
    EXPECT_EQ(ErrorNumberOfDosCode(dosCodeDiskFull), 61);
    EXPECT_EQ(ErrorNumberOfDosCode(dosCodeInvalidDrive), 68);
    EXPECT_EQ(ErrorNumberOfDosCode(dosCodeNoMoreFiles), 53);
    EXPECT_EQ(ErrorNumberOfDosCode(dosCodeTooManyOpenFiles), 67);
    EXPECT_EQ(ErrorNumberOfDosCode(dosCodeInvalidHandle), 51);
}

class HostErrorOnDisk : public ::testing::Test {
protected:
    TempDir scratch {"romlist-error"};
    // Initialized from scratch, so it must be declared after it.
    const std::string dir = scratch.path;
};

TEST_F(HostErrorOnDisk, MissingFileOrMissingDirectory)
{
    std::filesystem::create_directory(dir + "/sub");
    // A regular file, used below where a directory should be.
    WriteBytes(dir + "/plain", "x");
    EXPECT_EQ(ErrorNumberOfHostError(ENOENT, opening, dir + "/sub/missing"), 53);
    EXPECT_EQ(ErrorNumberOfHostError(ENOENT, opening, dir + "/nosub/missing"), 76);
    EXPECT_EQ(ErrorNumberOfHostError(ENOENT, deleting, dir + "/plain/missing"), 76);
    // The trailing slash does not make "missing" the directory: that is still "sub", which exists,
    // hence 53 and not 76.
    EXPECT_EQ(ErrorNumberOfHostError(ENOENT, opening, dir + "/sub/missing/"), 53);
    EXPECT_EQ(ErrorNumberOfHostError(EACCES, opening, ""), 75);
}

// Relies on the host having /dev and /dev/null and lacking the made-up names.
TEST(HostErrorDirectory, DirectoryOfTheLastComponent)
{
    EXPECT_TRUE(LastDirectoryExists("/no-such-name-here")); // the root
    EXPECT_TRUE(LastDirectoryExists("no-such-name-here"));  // the current directory
    EXPECT_TRUE(LastDirectoryExists("/dev/no-such-name"));
    EXPECT_FALSE(LastDirectoryExists("/no-such-dir-here/x"));
    EXPECT_FALSE(LastDirectoryExists("/dev/null/x")); // a device, not a directory
}

} // namespace
