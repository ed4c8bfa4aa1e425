// Host errors (errno) become DOS codes by the table of DESIGN.md section 3,
// and DOS codes become the program's error numbers through MapOsError. Also
// the count of host calls that the file services make, for the tests.
#pragma once

#include <cstdint>
#include <string_view>

// What the failed host call was doing: the table's rows depend on it.
enum class HostOperation {
    open,   // opening or creating a file, and the look-ups on the way
    read,   // reading, the file length, the close of a file not written
    write,  // writing, the cut (a write of 0 bytes), the close of a written file
    remove, // deleting a file
};

// Not a DOS code: the disk-full cases (a short write; ENOSPC, EDQUOT, EFBIG
// on a write), which the program reports as error 61 without MapOsError.
inline constexpr int dosCodeDiskFull = -1;

// DOS codes the file services give without a host error.
inline constexpr int dosCodeFileNotFound = 2;
inline constexpr int dosCodePathNotFound = 3;
inline constexpr int dosCodeTooManyOpenFiles = 4;
inline constexpr int dosCodeAccessDenied = 5;
inline constexpr int dosCodeInvalidHandle = 6;
inline constexpr int dosCodeInvalidDrive = 15;
inline constexpr int dosCodeNoMoreFiles = 18;

// The DOS code of a host error: a pure function of its arguments. ENOENT
// gives 2 (file not found) when the directory of the last component exists,
// else 3 (path not found).
int DosCodeOfHostError(int hostError, HostOperation operation, bool lastDirectoryExists);

// The error number of a DOS code: 61 for dosCodeDiskFull, else MapOsError.
int ErrorNumberOfDosCode(int dosCode);

// Whether the directory that holds the last component of the host path
// exists (one stat of it).
bool LastDirectoryExists(std::string_view hostPath);

// The error number of a failed host call on a path. For ENOENT the
// directory of the path's last component is looked at; for other errors the
// path is not used and may be empty.
int ErrorNumberOfHostError(int hostError, HostOperation operation, std::string_view hostPath);

// Every host call of the file services counts here, so that tests can check
// what an operation costs (and that a refused name costs nothing).
struct HostCallCount {
    uint64_t open = 0;  // open(2)
    uint64_t stat = 0;  // stat, lstat, fstat, fstatat
    uint64_t scan = 0;  // a directory read through (opendir to closedir)
    uint64_t io = 0;    // pread, pwrite, read, write, ftruncate
    uint64_t close = 0; // close(2)
    uint64_t unlink = 0;
};
extern HostCallCount hostCalls;

inline uint64_t TotalHostCalls()
{
    return hostCalls.open + hostCalls.stat + hostCalls.scan + hostCalls.io + hostCalls.close
        + hostCalls.unlink;
}
