// For the suites that make memory run out: the memory calls (brk, mmap,
// mremap) of a traced run, the strace injections that refuse them from the
// K-th on, and the runs without address randomisation that make a whole
// run's trace hold for every run.
#pragma once

#include <string>
#include <utility>
#include <vector>

// C library settings for a run with every block of memory a mapping of its
// own, so that each allocation of the run is its own mmap and the refusals
// strike at every step that allocates.
inline const std::vector<std::pair<std::string, std::string>> blockByBlock
    = {{"GLIBC_TUNABLES", "glibc.malloc.mmap_threshold=0"}};

struct MemoryCall {
    std::string name;   // brk, mmap or mremap
    std::string result; // as the trace shows it
};

// The memory calls of trace lines (strace -f), or of a trace file, in order.
std::vector<MemoryCall> MemoryCallsOf(const std::vector<std::string>& traceLines);
std::vector<MemoryCall> MemoryCalls(const std::string& traceFile);

// The injections that refuse the K-th memory call of the whole run's trace
// and every one after it. The refusals are those of the kernel: mmap and
// mremap fail with ENOMEM; brk cannot fail that way and, refused, gives back
// the break unchanged.
std::vector<std::string> RefusalsFrom(const std::vector<MemoryCall>& calls, std::size_t k);

// The prefix run without address randomisation (setarch -R), where the
// break of a whole run's trace is the break of every run.
std::vector<std::string> Unrandomised(std::vector<std::string> prefix);

// Why memory calls cannot be refused here (a sanitizer's allocator, the
// emulator, no strace or setarch); false then.
bool MemoryRefusalUsable(std::string& why);
