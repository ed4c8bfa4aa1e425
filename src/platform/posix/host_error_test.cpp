/*
 * Checks the way from an errno to a DOS code and on to the program's error number. A table drives
 * the first test, which asks DosCodeOfHostError with a given directory flag and
 * ErrorNumberOfHostError with a path that leads to the same flag. The later tests cover codes
 * outside the table, then paths in a real scratch directory and in the host's own root and /dev.
 */
#include "platform/host_error.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "files.h"
#include "temp_dir.h"

namespace {

constexpr HostOperation opening = HostOperation::open;
constexpr HostOperation reading = HostOperation::read;
constexpr HostOperation writing = HostOperation::write;
constexpr HostOperation deleting = HostOperation::remove;
const std::vector<HostOperation> everyOperation {opening, reading, writing, deleting};

// A host path whose last component's directory exists (the root), and one
// whose directory does not: the file services pass the path, and ENOENT's
// row depends on that directory.
const char* const inRoot = "/no-such-romlist-name";
const char* const inMissingDirectory = "/no-such-romlist-dir/x";

// No DOS code: the disk-full rows.
constexpr std::optional<DosCode> diskFull = std::nullopt;

// One expectation shared by every pairing of its errors with its operations, so a row of three
// errors and four operations is checked twelve times.
struct Row {
    std::vector<int> errors;
    std::vector<HostOperation> operations;
    // Given as it is to DosCodeOfHostError; for ErrorNumberOfHostError it picks the path instead.
    bool lastDirectoryExists;
    // Empty where the disk is full; the error number is then 61 without a DOS code between.
    std::optional<DosCode> dosCode;
    int errorNumber;
};

// doc/design.md section 3, row by row, each in the contexts it names; the
// error numbers are those that MapOsError gives for the DOS codes.
const std::vector<Row> designTable {
    {{ENOENT}, everyOperation, true, DosCode {2}, 53},
    {{ENOENT}, everyOperation, false, DosCode {3}, 76},
    {{ENOTDIR, ENAMETOOLONG, ELOOP}, everyOperation, true, DosCode {3}, 76},
    {{ENOTDIR, ENAMETOOLONG, ELOOP}, everyOperation, false, DosCode {3}, 76},
    {{EACCES, EPERM, EISDIR, EEXIST}, everyOperation, true, DosCode {5}, 75},
    {{ENOSPC, EDQUOT}, {opening}, true, DosCode {5}, 75},
    {{EMFILE, ENFILE}, everyOperation, true, DosCode {4}, 67},
    {{ENOMEM}, everyOperation, true, DosCode {8}, 7},
    {{EBADF}, everyOperation, true, DosCode {6}, 51},
    {{EINVAL}, everyOperation, true, DosCode {1}, 75},
    {{EROFS}, everyOperation, true, DosCode {19}, 70},
    {{ENXIO, ENODEV, ENOMEDIUM, ESTALE, ENOTCONN, EHOSTDOWN},
     everyOperation,
     true,
     DosCode {21},
     71},
    {{EBUSY, ETXTBSY}, everyOperation, true, DosCode {32}, 70},
    {{EAGAIN}, everyOperation, true, DosCode {33}, 70},
    {{EIO}, {reading}, true, DosCode {30}, 72},
    {{EIO}, {writing}, true, DosCode {29}, 72},
    {{ENOSPC, EDQUOT, EFBIG}, {writing}, true, diskFull, 61},
    // "any other": errors the table does not name, and the named ones in
    // the contexts that their rows leave out.
    {{EOVERFLOW, ESPIPE, EINTR, EXDEV, 0}, everyOperation, true, DosCode {31}, 57},
    {{EIO}, {opening, deleting}, true, DosCode {31}, 57},
    {{ENOSPC, EDQUOT}, {reading, deleting}, true, DosCode {31}, 57},
    {{EFBIG}, {opening, reading, deleting}, true, DosCode {31}, 57},
};

TEST(HostErrorTable, EveryRowInItsContexts)
{
    for (const Row& row : designTable) {
        for (int error : row.errors) {
            for (HostOperation operation : row.operations) {
                // Names the failing combination, since one test runs through the whole table.
                SCOPED_TRACE("errno " + std::to_string(error) + ", operation "
                             + std::to_string(static_cast<int>(operation)) + ", directory "
                             + (row.lastDirectoryExists ? "exists" : "missing"));
                EXPECT_EQ(DosCodeOfHostError(error, operation, row.lastDirectoryExists),
                          row.dosCode);
                // Here the directory's state is not handed over but has to follow from the path,
                // so a wrong look-up shows as 53 in place of 76 or the reverse.
                EXPECT_EQ(
                    ErrorNumberOfHostError(error, operation,
                                           row.lastDirectoryExists ? inRoot : inMissingDirectory),
                    ErrorNumber {row.errorNumber});
            }
        }
    }
}

TEST(HostErrorTable, ShortWriteIsDiskFullWithoutMapOsError)
{
    // The empty path does no harm, as the code for ENOSPC does not depend on a directory.
    EXPECT_EQ(ErrorNumberOfHostError(ENOSPC, writing, ""), ErrorNumber {61});
    // No row of the table expects 68, so MapOsError is asked for it directly.
    EXPECT_EQ(MapOsError(DosCode::invalidDrive), ErrorNumber {68});
    // The same number as for DOS code 2, a missing file.
    EXPECT_EQ(MapOsError(DosCode::noMoreFiles), ErrorNumber {53});
    EXPECT_EQ(MapOsError(DosCode::tooManyOpenFiles), ErrorNumber {67});
    EXPECT_EQ(MapOsError(DosCode::invalidHandle), ErrorNumber {51});
}

class HostErrorOnDisk : public ::testing::Test {
protected:
    // Must stay declared before dir, which is initialised from its path.
    TempDir scratch {"romlist-error"};
    const std::string dir = scratch.path;
};

TEST_F(HostErrorOnDisk, MissingFileOrMissingDirectory)
{
    std::filesystem::create_directory(dir + "/sub");
    WriteBytes(dir + "/plain", "x");
    // Only the directory is looked at: sub exists, so the missing name gives 53, while nosub in
    // the next check gives 76.
    EXPECT_EQ(ErrorNumberOfHostError(ENOENT, opening, dir + "/sub/missing"), ErrorNumber {53});
    EXPECT_EQ(ErrorNumberOfHostError(ENOENT, opening, dir + "/nosub/missing"), ErrorNumber {76});
    // The parent exists but is a plain file, which counts as a missing directory.
    EXPECT_EQ(ErrorNumberOfHostError(ENOENT, deleting, dir + "/plain/missing"), ErrorNumber {76});
    // The trailing slash is dropped before the directory is taken, so sub is still the one looked
    // up.
    EXPECT_EQ(ErrorNumberOfHostError(ENOENT, opening, dir + "/sub/missing/"), ErrorNumber {53});
    EXPECT_EQ(ErrorNumberOfHostError(EACCES, opening, ""), ErrorNumber {75});
}

TEST(HostErrorDirectory, DirectoryOfTheLastComponent)
{
    EXPECT_TRUE(LastDirectoryExists("/no-such-name-here")); // the root
    // A name without a slash is looked up in ".".
    EXPECT_TRUE(LastDirectoryExists("no-such-name-here"));  // the current directory
    EXPECT_TRUE(LastDirectoryExists("/dev/no-such-name"));
    EXPECT_FALSE(LastDirectoryExists("/no-such-dir-here/x"));
    EXPECT_FALSE(LastDirectoryExists("/dev/null/x")); // a device, not a directory
}

} // namespace
