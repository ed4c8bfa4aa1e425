// Memory that runs out, end to end: the process's memory calls (brk, mmap,
// mremap) are refused from the K-th on, K = 1, 2, ... over every such call
// of a whole run. Every run finishes with the right lists, or ends with
// "Error 7" and status 7 (the report, the files closed, the lists whole),
// or, where K strikes before main, with the loader's own failure. Never a
// signal of romlist's own, never a piece of a line.
//
// The refusals are those of the kernel: mmap and mremap fail with ENOMEM;
// brk cannot fail that way and, refused, gives back the break unchanged. So
// the runs go without address randomisation (setarch -R), where the break
// of a whole run's trace is the break of every run.

#include <cstring>

#include <gtest/gtest.h>

#include <set>

#include "faults.h"
#include "memory.h"
#include "run/steps.h"
#include "tmux.h"

namespace {

// Areas 1 and 2 on CD 1, 3 on CD 2, none on CD 3 (its list is deleted);
// the lists of CDs 2 and 3 and the one above the count exist before.
const std::vector<int> offlineCds = {1, 1, 2, 0};
constexpr int cdCount = 3;
const std::map<int, std::string> oldLists
    = {{2, "old two\r\n"}, {3, "old three\r\n"}, {4, "above the count\r\n"}};

// C library settings for a run: as it comes, or block by block (memory.h).
const std::vector<std::pair<std::string, std::string>> plainHeap = {};

// strace's own notes on standard error (a return value it would clip for
// the 32-bit personality) come before romlist starts.
std::string WithoutStraceNotes(const std::string& err)
{
    std::string kept;
    for (const std::string& line : LogRows(err)) {
        if (!line.starts_with(FindProgram("strace") + ": "))
            kept += line + "\n";
    }
    if (const std::string detail = DetailLine(err); !detail.empty())
        kept += detail + "\n";
    return kept;
}

// The first call of romlist's main (the look at descriptor 0): a run whose
// trace lacks it ended before main.
bool ReachedMain(const std::string& traceFile)
{
    return ReadBytes(traceFile).find(" fcntl(0, F_GETFD)") != std::string::npos;
}

bool FirstMmapRefused(const std::string& traceFile)
{
    for (const std::string& line : LogRows(ReadBytes(traceFile))) {
        if (line.find(" mmap(") != std::string::npos)
            return line.find("(INJECTED)") != std::string::npos;
    }
    return false;
}

// The dynamic loader could not map the C library or its thread data: its
// one-line message and status 127; where even its own first mapping is
// refused it dies by SIGSEGV before printing anything. Nothing is touched.
void ExpectLoaderFailure(const FaultLibrary& library, const RunResult& run,
                         const std::string& traceFile, const std::string& context)
{
    SCOPED_TRACE(context);
    EXPECT_EQ(run.out, "");
    if (run.signal != 0) {
        EXPECT_EQ(run.signal, SIGSEGV);
        EXPECT_TRUE(FirstMmapRefused(traceFile)) << "a signal after the loader's first mapping";
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_EQ(run.status, 127) << run.err;
        const std::vector<std::string> rows = LogRows(run.err);
        ASSERT_EQ(rows.size(), 1u) << run.err;
        const bool loaderMessage
            = rows[0].starts_with(BuildPath("romlist") + ": error while loading shared libraries: ")
            || rows[0] == "cannot allocate TLS data structures for initial thread";
        EXPECT_TRUE(loaderMessage) << rows[0];
    }
    EXPECT_EQ(EntryState(library.areaFile), library.areaBefore);
    for (int cd = 1; cd <= cdCount + 1; ++cd)
        EXPECT_EQ(EntryState(library.List(cd)), library.before.at(cd)) << "cd " << cd;
}

// A report in the log: the run must have ended as Error 7 at some step.
// Its location, or -1 when the report is not one.
long ExpectErrorSeven(const FaultLibrary& library, const RunResult& run, const std::string& report,
                      const std::string& context)
{
    int number = 0;
    long location = 0;
    if (!ParseReport(report, number, location)) {
        ADD_FAILURE() << context << ": " << run.err;
        return -1;
    }
    ExpectFaultEnd(library, run, FaultEnd {7, static_cast<int>(location / 65536)}, context);
    // The detail needs no memory either: the program's own words, or the
    // host's where a host call found none (a directory's listing).
    const std::string detail = DetailLine(run.err);
    EXPECT_TRUE(detail.ends_with(": memory ran out")
                || detail.ends_with(std::string(": ") + std::strerror(ENOMEM)))
        << context << ": " << run.err;
    return location;
}

// How the runs of a loop ended.
struct LoopCount {
    int loaderFailures = 0;
    int errorSevens = 0;
    std::set<long> locations; // of the reports
};

// The memory calls of a whole run, with no terminal.
std::vector<MemoryCall> WholeRunCalls(const std::vector<std::pair<std::string, std::string>>& env,
                                      const std::string& name)
{
    FaultLibrary library(offlineCds, cdCount, oldLists);
    const std::string trace = library.root + "/trace";
    RunOptions options = Wrapped(Unrandomised(StracePrefix({}, {}, trace)));
    options.env = env;
    RunResult run = RunRomlist(library.root, options);
    ExpectFinished(library, run, name + ", the whole run");
    std::vector<MemoryCall> calls = MemoryCalls(trace);
    EXPECT_GT(calls.size(), 0u) << name;
    return calls;
}

LoopCount RunMemoryLoop(const std::vector<std::pair<std::string, std::string>>& env,
                        const std::string& name)
{
    LoopCount count;
    const std::vector<MemoryCall> calls = WholeRunCalls(env, name);
    for (std::size_t k = 1; k <= calls.size() + 1; ++k) {
        FaultLibrary library(offlineCds, cdCount, oldLists);
        const std::string trace = library.root + "/trace";
        RunOptions options = Wrapped(Unrandomised(StracePrefix({}, RefusalsFrom(calls, k), trace)));
        options.env = env;
        RunResult run = RunRomlist(library.root, options);
        run.err = WithoutStraceNotes(run.err);
        const std::string context = name + ", memory call " + std::to_string(k) + " of "
            + std::to_string(calls.size()) + " on refused";
        const std::vector<std::string> rows = LogRows(run.err);
        if (!ReachedMain(trace)) {
            ++count.loaderFailures;
            ExpectLoaderFailure(library, run, trace, context);
        } else if (!rows.empty() && rows.back().starts_with("Error")) {
            ++count.errorSevens;
            count.locations.insert(ExpectErrorSeven(library, run, rows.back(), context));
        } else {
            ExpectFinished(library, run, context);
        }
        if (k == calls.size() + 1) {
            EXPECT_TRUE(InjectedCalls(trace).empty()) << context << ": past the last call";
        }
    }
    return count;
}

class OutOfMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        if (!MemoryRefusalUsable(why))
            GTEST_SKIP() << why;
    }
};

TEST_F(OutOfMemory, EveryRefusedMemoryCallEndsWithErrorSevenOrTheLoadersFailure)
{
    const LoopCount count = RunMemoryLoop(plainHeap, "plain heap");
    // The loader's mappings come first; the C library's first heap takes
    // the rest of the run's memory, so its refusal is a report.
    EXPECT_GT(count.loaderFailures, 0);
    EXPECT_GT(count.errorSevens, 0);
}

TEST_F(OutOfMemory, EveryAllocationOfTheRunRefusedInTurnEndsWithErrorSeven)
{
    const LoopCount count = RunMemoryLoop(blockByBlock, "block by block");
    // Reports at the configuration, the lists and the area file alike.
    const auto struck = [&](long location) { return count.locations.contains(location); };
    EXPECT_TRUE(struck(stepOpenConfiguration)) << "the opening of romlist.cfg";
    EXPECT_TRUE(struck(stepOpenList)) << "the opening of a list";
    EXPECT_TRUE(struck(ErrorLocation(areaModule, 32))) << "the opening of the area file";
}

// On a terminal: the last memory call of the run (the C library's first
// heap) refused at the opening of the configuration, with the keyboard taken
// and the cursor hidden. The report stands on the screen, the terminal's
// settings are as before the run and its cursor shows again.
TEST_F(OutOfMemory, OnATerminalTheReportShowsAndTheTerminalIsHandedBack)
{
    SKIP_WITHOUT_TMUX();
    const std::vector<MemoryCall> calls = WholeRunCalls(plainHeap, "plain heap");
    ASSERT_FALSE(calls.empty());
    TmuxPane pane(80, 25);
    ASSERT_TRUE(pane.ok) << "tmux did not come up";
    FaultLibrary library(offlineCds, cdCount, oldLists);
    std::string line;
    for (const std::string& word :
         Unrandomised(StracePrefix({}, RefusalsFrom(calls, calls.size()), "/dev/null")))
        line += ShellQuote(word) + " ";
    pane.Command("cd " + ShellQuote(library.root) + "; stty -g > " + (pane.dir / "before.stty")
                 + "; " + line + ShellProgram(BuildPath("romlist")) + " > " + (pane.dir / "out")
                 + "; echo $? > " + (pane.dir / "status") + "; stty -g > "
                 + (pane.dir / "after.stty") + "; touch " + (pane.dir / "ended") + "; read -r _");
    ASSERT_TRUE(WaitUntil([&] { return PathExists(pane.dir / "ended"); }));

    EXPECT_EQ(ReadBytes(pane.dir / "status"), "7\n");
    const std::vector<std::string> screen = pane.Screen();
    ASSERT_GE(screen.size(), 2u);
    EXPECT_EQ(screen[0], "");
    EXPECT_EQ(screen[1], "Error 7 at pgm-ctr: " + std::to_string(stepOpenConfiguration));
    // Its detail, written once the terminal is handed back, on the next row.
    EXPECT_EQ(screen[2], "romlist: opening romlist.cfg: memory ran out");
    EXPECT_EQ(pane.Format("#{cursor_flag}"), "1");
    EXPECT_EQ(ReadBytes(pane.dir / "after.stty"), ReadBytes(pane.dir / "before.stty"));
    EXPECT_EQ(ReadBytes(pane.dir / "out"), "");
    EXPECT_EQ(EntryState(library.areaFile), library.areaBefore);
}

} // namespace
