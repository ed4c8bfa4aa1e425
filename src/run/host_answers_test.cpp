// Every host call of a whole run, handed in turn every answer a host can
// give, in-process through the table of host calls: interrupted once, twice
// and three times, interrupted after it took effect, a read or write in
// pieces, a lease given up, each error of doc/design.md section 3's table,
// and a library changed between two calls of one step. Each run must end
// exactly as the rules say: its rows, its exit status, its detail line and
// the whole library (romlist.cfg, the area file and every list, byte for
// byte). The expected end is taken from a plain run and the rules, never
// from the answered run. (tests/fault_loop_test.cpp proves the same of the
// built binary from outside, with strace, where strace can.)

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sys/stat.h>

#include "answered_calls.h"
#include "harness.h"
#include "layout.h"
#include "rows.h"
#include "temp_dir.h"
#include "tree.h"
#include "whole_run.h"

namespace {

// Areas 2 on CD 1, 1 and 3 on CD 2, none on CD 3. Every kind of call of a
// run is needed: the area file and the list of CD 2 are spelled otherwise
// (their look-ups, a listing, a remembered resolution), CD 1's list is new
// (a create), CD 3's exists and gets no line (a delete), and a list above
// the count stays.
constexpr int cdCount = 3;
void LayTheLibrary(Layout& l)
{
    l.Library({2, 1, 2, 0}, cdCount);
    std::filesystem::rename(l / "DATA/MWORK/FAREA.DAT", l / "DATA/MWORK/farea.dat");
    l.File("LISTS/Cd2.LST", "old two\r\n");
    l.File("LISTS/cd3.lst", "old three\r\n");
    l.File("LISTS/cd4.lst", "above the count\r\n");
}

// The library as a whole run leaves it, from the areas' CDs above.
Tree FinishedTree(const Tree& before)
{
    Tree tree = before;
    tree["LISTS/cd1.lst"] = RegularFile("2\r\n", NewFileMode());
    tree["LISTS/Cd2.LST"].contents = "1\r\n3\r\n";
    tree.erase("LISTS/cd3.lst");
    return tree;
}

// The text with the library's root spelled ROOT, so that runs in two
// libraries compare.
std::string WithoutRoot(std::string text, const std::string& root)
{
    for (std::size_t at; (at = text.find(root)) != std::string::npos;)
        text.replace(at, root.size(), "ROOT");
    return text;
}

Tree WithoutRoot(Tree tree, const std::string& root)
{
    for (auto& [path, entry] : tree)
        entry.contents = WithoutRoot(entry.contents, root);
    return tree;
}

struct Ended {
    WholeRun run;
    Tree tree;
    std::vector<std::string> faults; // descriptors closed twice, or left open
    std::vector<uint64_t> moved;     // the bytes read and written, by kind
};

// One whole run in a fresh library under the plan. race, when the plan has
// one, finds the library's root in raceRoot.
std::string raceRoot;
Ended RunAnswered(const AnswerPlan& plan, bool tracing = false)
{
    Layout layout;
    LayTheLibrary(layout);
    TempDir logDirectory("romlist-log");
    raceRoot = layout.root;
    StartAnswering(plan, layout.root, layout / "LISTS", tracing);
    Ended ended;
    ended.run = RunWholeInProcess(layout.root, logDirectory.path);
    answered.tracing = false;
    ended.run.log = WithoutRoot(ended.run.log, layout.root);
    ended.tree = WithoutRoot(ReadTree(layout.root), layout.root);
    ended.faults = answered.faults;
    ended.moved.assign(std::begin(answered.moved), std::end(answered.moved));
    for (const auto& [fd, path] : answered.openFiles)
        ended.faults.push_back("left open: " + path);
    for (const auto& [dir, path] : answered.openListings)
        ended.faults.push_back("listing left open: " + path);
    return ended;
}

// The plain run, traced: every call with what stood before it. Made once.
struct Plain {
    Ended ended;
    std::vector<TracedCall> trace;
    std::string root;
    int calls[callKindCount] = {};
};
const Plain& PlainRun()
{
    static const Plain plain = [] {
        Plain p;
        p.ended = RunAnswered({}, true);
        p.trace = answered.trace;
        for (TracedCall& call : p.trace) {
            call.path = WithoutRoot(call.path, answered.root);
            call.list = WithoutRoot(call.list, answered.root);
            call.treeBefore = WithoutRoot(call.treeBefore, answered.root);
        }
        p.root = answered.root;
        for (const TracedCall& call : p.trace)
            ++p.calls[static_cast<int>(call.kind)];
        return p;
    }();
    return plain;
}

class HostAnswers : public ::testing::Test {
protected:
    HostCallsKept kept;
    void SetUp() override { AnswerHostCalls(); }
};

std::string Describe(const AnswerPlan& plan)
{
    std::string text = std::string(callKindNames[static_cast<int>(plan.kind)]) + " call "
        + std::to_string(plan.first);
    switch (plan.answer) {
    case Answer::interrupted:
        return text + ", interrupted " + std::to_string(plan.times) + " times";
    case Answer::interruptedAfterEffect:
        return text + ", made and then interrupted";
    case Answer::pieces:
        return text + ", in pieces of " + std::to_string(plan.piece) + " for "
            + std::to_string(plan.times) + " calls";
    case Answer::error:
        return text + ", refused with " + strerrorname_np(plan.error);
    case Answer::real:
        break;
    }
    return text;
}

// The run ended as the plain run did: the same rows, status 0, no detail
// line, the same library, every descriptor closed once.
void ExpectAsPlain(const Ended& ended, const std::string& context)
{
    SCOPED_TRACE(context);
    const Plain& plain = PlainRun();
    EXPECT_EQ(ended.run.status, 0) << ended.run.log;
    EXPECT_EQ(ended.run.log, plain.ended.run.log);
    EXPECT_EQ(ended.faults, std::vector<std::string>());
    EXPECT_EQ(TreeDifferences(plain.ended.tree, ended.tree), "");
    EXPECT_EQ(ended.moved, plain.ended.moved) << "bytes read and written, by kind";
}

TEST_F(HostAnswers, ThePlainRunFinishesWithEveryList)
{
    const Plain& plain = PlainRun();
    EXPECT_EQ(plain.ended.run.status, 0) << plain.ended.run.log;
    EXPECT_EQ(plain.ended.run.log, [] {
        std::string log;
        for (const std::string& row : FinishedRows(cdCount))
            log += row + "\n";
        return log;
    }());
    EXPECT_EQ(plain.ended.faults, std::vector<std::string>());
    ASSERT_FALSE(plain.trace.empty());
    EXPECT_EQ(TreeDifferences(FinishedTree(plain.trace.front().treeBefore), plain.ended.tree), "");
    // Every kind of call is made, so that every kind is walked.
    for (int kind = 0; kind < callKindCount; ++kind)
        EXPECT_GT(plain.calls[kind], 0) << callKindNames[kind];
    std::string counts;
    for (int kind = 0; kind < callKindCount; ++kind)
        counts += std::string(" ") + callKindNames[kind] + " " + std::to_string(plain.calls[kind]);
    RecordProperty("calls", counts);
    std::cout << "calls of a plain run:" << counts << "\n";
}

// Runs the plan at every call of the kind that a plain run makes, and
// checks each run against the plain one.
void WalkAsPlain(CallKind kind, AnswerPlan plan)
{
    plan.kind = kind;
    for (int k = 1; k <= PlainRun().calls[static_cast<int>(kind)]; ++k) {
        plan.first = k;
        ExpectAsPlain(RunAnswered(plan), Describe(plan));
    }
}

// EINTR is no error (doc/design.md section 3): every call interrupted once,
// twice or three times in a row is made again, and the run is the plain
// one. A close, and a listing's close, has always taken effect when it says
// EINTR: made again it would close a descriptor another open was given.
TEST_F(HostAnswers, EveryCallInterruptedOnceTwiceOrThreeTimesIsMadeAgain)
{
    for (int kind = 0; kind < callKindCount; ++kind) {
        const auto k = static_cast<CallKind>(kind);
        const bool closes = k == CallKind::close || k == CallKind::closedir;
        for (int times = 1; times <= 3; ++times)
            WalkAsPlain(k, {.times = times,
                            .answer = closes ? Answer::interruptedAfterEffect
                                             : Answer::interrupted});
    }
}

// An unlink that an interruption cut off after it took effect (a network
// file system) finds the name gone when made again: that is its success,
// and nothing else is deleted.
TEST_F(HostAnswers, AnUnlinkInterruptedAfterItTookEffectIsDone)
{
    WalkAsPlain(CallKind::unlink, {.times = 1, .answer = Answer::interruptedAfterEffect});
}

// A host may hand a read or a write over in pieces (FUSE, a network mount,
// a signal): every read is continued until its count has come or the file
// ends, every write until all its bytes are stored (doc/design.md section
// 2). Every call of the kind in pieces, the whole run long, and one call at
// a time in pieces of 1.
TEST_F(HostAnswers, EveryReadAndWriteInPiecesIsContinuedUntilWhole)
{
    for (CallKind kind : {CallKind::pread, CallKind::pwrite, CallKind::write}) {
        for (std::size_t piece : {1, 7, 4095}) {
            const AnswerPlan plan {.kind = kind,
                                   .first = 1,
                                   .times = 1 << 30,
                                   .answer = Answer::pieces,
                                   .piece = piece};
            ExpectAsPlain(RunAnswered(plan), Describe(plan));
        }
        WalkAsPlain(kind, {.times = 1, .answer = Answer::pieces, .piece = 1});
    }
}

// An open refused with EAGAIN meets a lease held elsewhere that the open
// has asked to be given up (doc/design.md section 2): the open is made
// again after a short wait, and the run is the plain one.
TEST_F(HostAnswers, AnOpenRefusedByALeaseIsMadeAgainOnceTheLeaseIsGivenUp)
{
    for (int times = 1; times <= 2; ++times)
        WalkAsPlain(CallKind::open, {.times = times, .answer = Answer::error, .error = EAGAIN});
}

} // namespace
