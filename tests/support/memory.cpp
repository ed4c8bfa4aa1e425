/*
 * Picks the memory calls out of an strace trace and turns a position among them into injections
 * that refuse that call and all later ones. MemoryCallsOf keeps the order of the trace, on which
 * the counting in RefusalsFrom rests. The break address taken from one run fits another only
 * without randomisation, hence Unrandomised.
 */
#include "memory.h"

#include <map>
#include <sstream>

#include "emulation.h"
#include "faults.h"

std::vector<MemoryCall> MemoryCallsOf(const std::vector<std::string>& traceLines)
{
    std::vector<MemoryCall> calls;
    for (const std::string& line : traceLines) {
        std::istringstream words(line);
        std::string pid, call;
        words >> pid >> call;
        const std::size_t paren = call.find('(');
        const std::string name = call.substr(0, paren);
        // A word without a parenthesis is no call's start, such as the "<..." of a resumed call.
        if (paren == std::string::npos || (name != "brk" && name != "mmap" && name != "mremap"))
            continue;
        // The last " = " is taken, and only the first word after it, so a failed call's result is
        // "-1" without the error name.
        const std::size_t equals = line.rfind(" = ");
        std::istringstream tail(line.substr(equals + 3));
        std::string result;
        tail >> result;
        calls.push_back({name, result});
    }
    return calls;
}

std::vector<MemoryCall> MemoryCalls(const std::string& traceFile)
{
    return MemoryCallsOf(LogRows(ReadBytes(traceFile)));
}

std::vector<std::string> RefusalsFrom(const std::vector<MemoryCall>& calls, std::size_t k)
{
    // strace counts each call by itself, so each gets the number of its own
    // first refused invocation.
    std::map<std::string, int> before;
    std::string lastBreak;
    // Only the calls before the k-th are counted, k starting at 1. For brk, mmap, brk and k = 3,
    // brk and mmap are refused from their second call and mremap from its first.
    for (std::size_t i = 0; i + 1 < k && i < calls.size(); ++i) {
        ++before[calls[i].name];
        if (calls[i].name == "brk")
            lastBreak = calls[i].result;
    }
    // The first brk asks where the break is; refused, it is told the same.
    for (const MemoryCall& call : calls) {
        if (lastBreak.empty() && call.name == "brk")
            lastBreak = call.result;
    }
    const auto from = [&](const std::string& name) {
        return ":when=" + std::to_string(before[name] + 1) + "+";
    };
    return {"brk:retval=" + lastBreak + from("brk"), "mmap:error=ENOMEM" + from("mmap"),
            "mremap:error=ENOMEM" + from("mremap")};
}

std::vector<std::string> Unrandomised(std::vector<std::string> prefix)
{
    // setarch goes in front of the whole prefix, as the setting passes on to every program started
    // after it.
    prefix.insert(prefix.begin(), {FindProgram("setarch"), "-R"});
    return prefix;
}

bool MemoryRefusalUsable(std::string& why)
{
#if defined(__SANITIZE_ADDRESS__)
    why = "the address sanitizer's allocator never returns to operator new's handler, and its "
          "own mappings cannot be refused";
    return false;
#else
    if (UnderEmulator()) {
        why = LeftToNativeRuns(needsOwnMemoryCalls);
        return false;
    }
    if (!StraceUsable(why))
        return false;
    // Running a trivial program shows that the setting is permitted here, not only that setarch is
    // installed.
    if (FindProgram("setarch").empty()
        || RunProgram({FindProgram("setarch"), "-R", FindProgram("true")}, {}).status != 0) {
        why = "setarch -R cannot run here";
        return false;
    }
    return true;
#endif
}
