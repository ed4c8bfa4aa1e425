// The count of the host calls that the file services make. Only the tests
// read it: they check what an operation costs (a record read is three calls,
// a refused name none). Counting is an add per call, kept in every build so
// that what the tests measure is what the program runs.
#pragma once

#include <cstdint>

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
