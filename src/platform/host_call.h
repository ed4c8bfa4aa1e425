// One entry of a host part's table of host calls: the call, the real one by
// default, and how often it was made. Each host part has its table
// (platform/posix/host_calls.h, platform/windows/host_calls.h); tests replace
// entries for the length of a test to hand a call any answer a host can give.
#pragma once

#include <atomic>
#include <cstdint>

// The count is an atomic only so that a handler may count too (a plain
// load and store, no locked instruction: a lost count between a handler and
// the program is no matter, a torn one cannot happen).
template<typename Signature> struct HostCall;
template<typename Result, typename... Arguments> struct HostCall<Result(Arguments...)> {
    using Function = Result (*)(Arguments...);
    Function call;
    std::atomic<uint64_t> count {0};

    constexpr HostCall(Function function) // NOLINT(google-explicit-constructor): table entries
        : call(function)
    {
    }
    HostCall(const HostCall& other)
        : call(other.call)
        , count(other.count.load(std::memory_order_relaxed))
    {
    }
    HostCall& operator=(const HostCall& other)
    {
        call = other.call;
        count.store(other.count.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }
    ~HostCall() = default;

    Result operator()(Arguments... arguments)
    {
        count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        return call(arguments...);
    }
};

// The kinds by which the file services' calls are counted, as the tests and
// the fuzz targets measure what an operation costs: each entry of a table
// is of one kind, or uncounted (the screen's, the signals').
enum class HostCallKind { open, stat, scan, io, close, unlink, uncounted };

struct HostCallCount {
    uint64_t open = 0;   // opens
    uint64_t stat = 0;   // looks at a file, by name or by handle
    uint64_t scan = 0;   // a directory read through, counted once
    uint64_t io = 0;     // reads, writes, seeks and cuts of a file
    uint64_t close = 0;  // closes
    uint64_t unlink = 0; // deletes
};

inline uint64_t TotalOf(const HostCallCount& count)
{
    return count.open + count.stat + count.scan + count.io + count.close + count.unlink;
}

// A host part lists its table's entries once, as X(name, signature, kind),
// in a macro that these two are handed to: one makes the struct's members,
// the other the body of its ForEachHostCall(table, visit), which hands
// visit(name, kind, entry) every entry in turn.
#define ROMLIST_HOST_CALL_MEMBER(name, signature, kind) HostCall<signature> name;
#define ROMLIST_HOST_CALL_VISIT(name, signature, kind) visit(#name, HostCallKind::kind, table.name);

// The table's counts by kind. ForEachHostCall is the host part's, found
// through the table's type.
template<typename Table> HostCallCount CountByKind(Table& table)
{
    HostCallCount count;
    ForEachHostCall(table, [&count](const char*, HostCallKind kind, const auto& entry) {
        const uint64_t n = entry.count.load(std::memory_order_relaxed);
        switch (kind) {
        case HostCallKind::open:
            count.open += n;
            break;
        case HostCallKind::stat:
            count.stat += n;
            break;
        case HostCallKind::scan:
            count.scan += n;
            break;
        case HostCallKind::io:
            count.io += n;
            break;
        case HostCallKind::close:
            count.close += n;
            break;
        case HostCallKind::unlink:
            count.unlink += n;
            break;
        case HostCallKind::uncounted:
            break;
        }
    });
    return count;
}

template<typename Table> void ZeroCounts(Table& table)
{
    ForEachHostCall(table, [](const char*, HostCallKind, auto& entry) {
        entry.count.store(0, std::memory_order_relaxed);
    });
}

// For tests only: keeps a host part's table as it is when made and puts it
// back, every entry and its count, when it goes, so that a test replaces
// entries for its own length only. Each host part names it HostCallsKept.
template<typename Table, Table& table> struct TableKept {
    Table saved = table;
    TableKept() = default;
    TableKept(const TableKept&) = delete;
    TableKept& operator=(const TableKept&) = delete;
    ~TableKept() { table = saved; }
};
