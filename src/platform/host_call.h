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
