// The table of host calls as code walks it: the walk must meet every entry
// of the struct, since the reset of the counts and the counts by kind are
// made of it, and a test that answers every call a run makes relies on it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include "platform/windows/host_calls.h"
#else
#include "platform/posix/host_calls.h"
#endif

namespace {

// The walk's entries, as byte ranges of the table, tile the table exactly:
// an entry left out of the walk leaves a gap, one met twice an overlap.
TEST(HostCallTable, TheWalkMeetsEveryEntryOnce)
{
    HostCallsKept kept;
    const auto* start = reinterpret_cast<const std::byte*>(&host);
    std::vector<std::pair<std::ptrdiff_t, std::size_t>> ranges;
    std::set<std::string> names;
    ForEachHostCall(host, [&](const char* name, HostCallKind, const auto& entry) {
        ranges.emplace_back(reinterpret_cast<const std::byte*>(&entry) - start, sizeof entry);
        EXPECT_TRUE(names.insert(name).second) << name << " met twice";
    });
    std::sort(ranges.begin(), ranges.end());
    std::ptrdiff_t next = 0;
    for (const auto& [at, size] : ranges) {
        EXPECT_EQ(at, next) << "a gap or an overlap at byte " << next;
        next = at + static_cast<std::ptrdiff_t>(size);
    }
    EXPECT_EQ(next, static_cast<std::ptrdiff_t>(sizeof(HostCalls)));
}

// Every count set, then the reset: none is left, and the counts by kind
// read what the counted entries hold.
TEST(HostCallTable, TheResetZeroesEveryCount)
{
    HostCallsKept kept;
    uint64_t counted = 0;
    uint64_t n = 0;
    ForEachHostCall(host, [&](const char*, HostCallKind kind, auto& entry) {
        entry.count.store(++n, std::memory_order_relaxed);
        if (kind != HostCallKind::uncounted)
            counted += n;
    });
    EXPECT_EQ(TotalHostCalls(), counted);
    ResetHostCallCounts();
    ForEachHostCall(host, [](const char* name, HostCallKind, const auto& entry) {
        EXPECT_EQ(entry.count.load(std::memory_order_relaxed), 0u) << name;
    });
    EXPECT_EQ(TotalHostCalls(), 0u);
}

} // namespace
