// Every host call of a whole run, handed in turn every answer a host can
// give, in-process through the table of host calls: interrupted once, twice
// and three times, interrupted after it took effect, a read or write in
// pieces, a record read answered with no byte, a lease given up, each
// error of doc/design.md section 3's table, and a library changed between
// two calls of one step. Each run must end exactly as the rules say: its
// rows, its exit status, its detail line and the whole library
// (romlist.cfg, the area file and every list, byte for byte). The expected
// end is taken from a plain run and the rules, never from the answered
// run. (tests/fault_loop_test.cpp proves the same of the built binary from
// outside, with strace, where strace can.)

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <sys/stat.h>

#include "answered_calls.h"
#include "area/area.h"
#include "files.h"
#include "harness.h"
#include "layout.h"
#include "rows.h"
#include "run/steps.h"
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
    int64_t waited = 0;              // the milliseconds of waits asked for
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
    ended.waited = answered.waited;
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
    // The table's entries that the run called, by name, and whether each
    // was answered (its call is not the one the test found).
    std::map<std::string, bool> entriesCalled;
};
const Plain& PlainRun()
{
    static const Plain plain = [] {
        Plain p;
        ResetHostCallCounts();
        p.ended = RunAnswered({}, true);
        std::vector<void (*)()> found;
        ForEachHostCall(answered.real, [&found](const char*, HostCallKind, const auto& entry) {
            found.push_back(reinterpret_cast<void (*)()>(entry.call));
        });
        std::size_t at = 0;
        ForEachHostCall(host, [&](const char* name, HostCallKind, const auto& entry) {
            if (entry.count.load(std::memory_order_relaxed) > 0)
                p.entriesCalled[name] = reinterpret_cast<void (*)()>(entry.call) != found[at];
            ++at;
        });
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
    case Answer::endOfFile:
        return text + ", answered with no byte";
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

// Every entry of the table that a run calls is answered, so that a call
// the run comes to make is walked too.
TEST_F(HostAnswers, EveryEntryTheRunCallsIsAnswered)
{
    const std::map<std::string, bool>& called = PlainRun().entriesCalled;
    ASSERT_FALSE(called.empty());
    for (const auto& [name, answeredEntry] : called)
        EXPECT_TRUE(answeredEntry) << name << " is called, not answered";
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
            WalkAsPlain(k,
                        {.times = times,
                         .answer = closes ? Answer::interruptedAfterEffect : Answer::interrupted});
    }
}

// An unlink that an interruption cut off after it took effect (a network
// file system) finds the name gone when made again: that is its success,
// and nothing else is deleted.
TEST_F(HostAnswers, AnUnlinkInterruptedAfterItTookEffectIsDone)
{
    WalkAsPlain(CallKind::unlinkat, {.times = 1, .answer = Answer::interruptedAfterEffect});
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

// An open made without blocking and refused with EAGAIN meets a lease held
// elsewhere that the open has asked to be given up (doc/design.md section
// 2): it is made again after short waits, and the run is the plain one.
// The waits go through the table and take no time here.
TEST_F(HostAnswers, AnOpenRefusedByALeaseIsMadeAgainOnceTheLeaseIsGivenUp)
{
    int walked = 0;
    for (const TracedCall& call : PlainRun().trace) {
        if (call.kind != CallKind::open || (call.flags & O_NONBLOCK) == 0)
            continue;
        ++walked;
        for (int times = 1; times <= 2; ++times) {
            const AnswerPlan plan {.kind = CallKind::open,
                                   .first = call.k,
                                   .times = times,
                                   .answer = Answer::error,
                                   .error = EAGAIN,
                                   .onePath = true};
            const Ended ended = RunAnswered(plan);
            ExpectAsPlain(ended, Describe(plan));
            EXPECT_GT(ended.waited, 0) << Describe(plan) << ": no wait";
        }
    }
    EXPECT_GT(walked, 0);
}

// What a failed call was doing, for the rows of doc/design.md section 3's
// table that depend on it.
enum class Operation { open, read, write, remove };

// The error number that section 3's table gives the host error.
int NumberOfHostError(int error, Operation operation)
{
    switch (error) {
    case ENOENT:
        return 53; // the directory of the last component exists in every case here
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return 76;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case EINVAL:
        return 75;
    case ENOSPC:
    case EDQUOT:
        return operation == Operation::open ? 75 : operation == Operation::write ? 61 : 57;
    case EFBIG:
        return operation == Operation::write ? 61 : 57;
    case EMFILE:
    case ENFILE:
        return 67;
    case ENOMEM:
        return 7;
    case EBADF:
        return 51;
    case EROFS:
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
        return 70;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case ESTALE:
    case ENOTCONN:
    case EHOSTDOWN:
        return 71;
    case EIO:
        return operation == Operation::read || operation == Operation::write ? 72 : 57;
    default:
        return 57;
    }
}

// Every row of the table, and one error it does not name.
constexpr int tableErrors[] = {
    ENOENT,   ENOTDIR,   ENAMETOOLONG, ELOOP,   EACCES, EPERM, EISDIR, EEXIST,   ENOSPC,    EDQUOT,
    EMFILE,   ENFILE,    ENOMEM,       EBADF,   EINVAL, EROFS, ENXIO,  ENODEV,   ENOMEDIUM, ESTALE,
    ENOTCONN, EHOSTDOWN, EBUSY,        ETXTBSY, EAGAIN, EIO,   EFBIG,  EOVERFLOW};

// listDirectory: the list's directory, opened for its delete (the look and
// the unlink made in it are the list's).
enum class Role { configuration, areaFile, list, listDirectory, log };
Role RoleOf(const TracedCall& call)
{
    if (call.kind == CallKind::write)
        return Role::log;
    if ((call.kind == CallKind::open || call.kind == CallKind::fstat
         || call.kind == CallKind::close)
        && (call.flags & O_DIRECTORY) != 0)
        return Role::listDirectory;
    if (call.path.ends_with("romlist.cfg"))
        return Role::configuration;
    if (call.path.find("/MWORK") != std::string::npos)
        return Role::areaFile;
    return Role::list;
}

// How a run whose call was refused with error must end, by the rules.
struct Expected {
    enum { skipped, plain, writeDropped, report } how = report;
    int number = 0;
    std::string detail; // the detail line's end after the step: "PATH: TEXT"
    bool detailIsHostText = true;
};
// What the call was doing, for the table's rows that depend on it.
Operation OperationOf(const TracedCall& call)
{
    switch (call.kind) {
    case CallKind::open:
    case CallKind::opendir:
        return Operation::open;
    case CallKind::fstat: // a list's look at its open; else a file's length
        return RoleOf(call) == Role::list ? Operation::open : Operation::read;
    case CallKind::pwrite:
    case CallKind::ftruncate:
    case CallKind::close: // only a list's close fails the run
        return Operation::write;
    case CallKind::unlinkat:
        return Operation::remove;
    default:
        return Operation::read;
    }
}

// The delete's calls: its directory's open, the look and the unlink in it.
bool OfTheDelete(const TracedCall& call)
{
    return RoleOf(call) == Role::listDirectory || call.inDirectory;
}

// The list that the plain run deletes.
const std::string& DeletedList()
{
    for (const TracedCall& call : PlainRun().trace) {
        if (call.kind == CallKind::unlinkat)
            return call.path;
    }
    throw std::runtime_error("the plain run deletes no list");
}

// The refusals that the rules step round or drop, whatever the error: the
// run is then the plain one (or loses only the bytes of a write).
std::optional<Expected> SteppedRound(const TracedCall& call, int error)
{
    const Role role = RoleOf(call);
    const CallKind kind = call.kind;
    // The row log drops what it could not write and goes on (doc/design.md
    // section 4); a full descriptor is waited on.
    if (role == Role::log)
        return Expected {error == EAGAIN ? Expected::plain : Expected::writeDropped, 0, ""};
    // A look-up of a spelling that fails leaves the listing to decide; the
    // close of a file only read (or of the delete's directory) never fails
    // the run, nor does the look at the delete's directory, which only
    // decides whether it is kept for the next delete; the area file's
    // identity missing at a list's open is no report there.
    if ((kind == CallKind::fstatat && !call.inDirectory) || kind == CallKind::stat
        || (kind == CallKind::close && role != Role::list)
        || (kind == CallKind::fstat && role == Role::listDirectory))
        return Expected {Expected::plain, 0, ""};
    // A missing name is a race of its own (below).
    if ((kind == CallKind::open || kind == CallKind::opendir || kind == CallKind::fstatat)
        && (error == ENOENT || error == ENOTDIR))
        return Expected {Expected::skipped, 0, ""};
    return std::nullopt;
}

Expected ExpectedAfterRefusal(const TracedCall& call, int error)
{
    if (const std::optional<Expected> stepped = SteppedRound(call, error))
        return *stepped;
    const CallKind kind = call.kind;
    const bool areaOpen = RoleOf(call) == Role::areaFile
        && (kind == CallKind::open || kind == CallKind::opendir || kind == CallKind::readdir
            || kind == CallKind::closedir);
    // The delete names the list, whichever of its calls was refused.
    Expected expected {
        Expected::report,
        NumberOfHostError(error, OfTheDelete(call) ? Operation::remove : OperationOf(call)),
        (OfTheDelete(call) ? DeletedList() : call.path) + ": "};
    // The area file refused read-only, whatever the refusal (a listing of
    // its name that failed included), is asked for in the writing modes in
    // the DOS order (doc/design.md section 2), and opens read/write here,
    // the refusal being made once: the run is the plain one. A lease that
    // outlasts its break time (EAGAIN at every try) refuses every mode
    // alike and is reported as it stands.
    if (areaOpen && !(kind == CallKind::open && error == EAGAIN))
        return {Expected::plain, 0, ""};
    // A list's name that stands for a FIFO, a socket or a device is refused
    // as access denied, whatever the host says (section 2); its create
    // (O_EXCL) never opens one.
    if (RoleOf(call) == Role::list && kind == CallKind::open && (call.flags & O_CREAT) == 0
        && error == ENXIO) {
        expected.number = 75;
        expected.detailIsHostText = false;
        return expected;
    }
    expected.detail += std::strerror(error);
    return expected;
}

std::string StepNameOf(uint32_t location)
{
    for (const StepName& name : runStepNames) {
        if (name.location == location)
            return name.text;
    }
    for (const StepName& name : AreaStepNames()) {
        if (name.location == location)
            return name.text;
    }
    return "step " + std::to_string(location);
}

// The bytes up to the end of the last whole line.
std::string WholeLines(const std::string& bytes)
{
    const std::size_t end = bytes.rfind("\r\n");
    return end == std::string::npos ? std::string() : bytes.substr(0, end + 2);
}

// The library as a run that ends before the call leaves it: as it stood
// before the call, but the list open then (once the run holds it: past its
// look) cut back to the whole lines the run wrote into it, as the end's
// close cuts it at the start of the line in progress (section 2), and so
// emptied when it was not cut yet.
Tree TreeOfAnEndAt(const TracedCall& call)
{
    Tree tree = call.treeBefore;
    if (call.list.empty() || (call.kind == CallKind::fstat && call.onList))
        return tree;
    const std::string key = call.list.substr(std::string("ROOT/").size());
    std::string& contents = tree[key].contents;
    contents = call.listCut ? WholeLines(contents) : std::string();
    return tree;
}

// The step each call of the plain run is made at, as the man page's
// DIAGNOSTICS table names the steps: the reports of the walk below are
// expected at the step in progress, and this says that step is the one a
// user would be told to look at.
uint32_t ManPageStep(const TracedCall& call)
{
    const CallKind kind = call.kind;
    switch (RoleOf(call)) {
    case Role::configuration:
        return 16; // the open, its look, and the first block: every line is in it
    case Role::areaFile:
        if (kind == CallKind::pread)
            return ErrorLocation(areaModule, 48);
        if (kind == CallKind::fstat && call.k > 2)
            return ErrorLocation(areaModule, 64); // the length, for the count
        return ErrorLocation(areaModule, 32);
    case Role::list:
        if (kind == CallKind::pwrite)
            return call.bytes == 2 ? 304 : 288; // the CR LF, or an area's one digit
        if (call.inDirectory)
            return 336; // the delete's look and unlink
        if (kind == CallKind::close || (kind == CallKind::ftruncate && call.listCut))
            return 320;
        return 272;
    case Role::listDirectory:
        return 336;
    case Role::log:
        break;
    }
    return call.step;
}

TEST_F(HostAnswers, EveryCallThatCanFailIsMadeAtTheStepTheManPageNames)
{
    for (const TracedCall& call : PlainRun().trace) {
        // A close of a file only read, and the area file's identity at a
        // list's open, never fail the run.
        if (call.kind == CallKind::stat
            || (call.kind == CallKind::close && RoleOf(call) != Role::list))
            continue;
        EXPECT_EQ(call.step, ManPageStep(call))
            << callKindNames[static_cast<int>(call.kind)] << " " << call.k << " " << call.path;
    }
}

// The run ended with the report of number at the call's step: the rows
// the plain run had shown before the call, the empty row and the report,
// the detail line (whole, or only its start), the library as given, every
// descriptor closed once.
void ExpectReport(const Ended& ended, const TracedCall& call, int number, const std::string& detail,
                  bool wholeDetail, const Tree& tree)
{
    const Plain& plain = PlainRun();
    EXPECT_EQ(ended.faults, std::vector<std::string>());
    EXPECT_EQ(ended.run.status, number) << ended.run.log;
    std::vector<std::string> rows = LogRows(plain.ended.run.log.substr(0, call.logBefore));
    rows.push_back("");
    rows.push_back("Error " + std::to_string(number) + " at pgm-ctr: " + std::to_string(call.step));
    EXPECT_EQ(LogRows(ended.run.log), rows) << ended.run.log;
    if (wholeDetail) {
        EXPECT_EQ(DetailLine(ended.run.log), detail);
    } else {
        EXPECT_TRUE(DetailLine(ended.run.log).starts_with(detail)) << ended.run.log;
    }
    EXPECT_EQ(TreeDifferences(tree, ended.tree), "");
}

// Each error of the table at each call of a plain run: the run ends with
// the report of the error number that the table gives for what the call
// was doing, at the step in progress, the detail line naming the step, the
// file and the host's text, and the library as the rules leave it; or,
// where the rules step round the refusal, as the plain run.
TEST_F(HostAnswers, EachErrorOfTheTableAtEachCallEndsTheRunAsTheTableSays)
{
    const Plain& plain = PlainRun();
    int reports = 0;
    int stepped = 0;
    for (const TracedCall& call : plain.trace) {
        for (int error : tableErrors) {
            // An open without blocking is refused with EAGAIN for as long as
            // it is made again: a lease that outlasts its break time.
            const bool lease
                = call.kind == CallKind::open && (call.flags & O_NONBLOCK) != 0 && error == EAGAIN;
            const AnswerPlan plan {.kind = call.kind,
                                   .first = call.k,
                                   .times = lease ? 1 << 30 : 1,
                                   .answer = Answer::error,
                                   .error = error,
                                   .onePath = lease};
            const Expected expected = ExpectedAfterRefusal(call, error);
            if (expected.how == Expected::skipped)
                continue;
            const Ended ended = RunAnswered(plan);
            const std::string context = Describe(plan) + " (" + call.path + ")";
            if (expected.how == Expected::plain) {
                ++stepped;
                ExpectAsPlain(ended, context);
                continue;
            }
            SCOPED_TRACE(context);
            if (expected.how == Expected::writeDropped) {
                EXPECT_EQ(ended.faults, std::vector<std::string>());
                // The write's bytes are lost; everything else is the plain run's.
                std::string log = plain.ended.run.log;
                log.erase(call.logBefore, call.bytes);
                EXPECT_EQ(ended.run.status, 0);
                EXPECT_EQ(ended.run.log, log);
                EXPECT_EQ(TreeDifferences(plain.ended.tree, ended.tree), "");
                continue;
            }
            ++reports;
            const std::string detail = "romlist: " + StepNameOf(call.step) + ": " + expected.detail;
            ExpectReport(ended, call, expected.number, detail, expected.detailIsHostText,
                         TreeOfAnEndAt(call));
        }
    }
    // Both kinds of end were walked.
    EXPECT_GT(reports, 0);
    EXPECT_GT(stepped, 0);
}

// A read of the area file that the host answers with no byte (the file cut
// in place under the run, or a file system answering 0 bytes inside the
// size it reported): before the count it is record 1, never looked at, and
// the run is the plain one; after it, a record at or below the count came
// back short, and the run ends with 62 at the record's read, the lists
// before it whole and the one in progress as any end leaves it, the detail
// line naming the file and the record (doc/design.md section 2).
TEST_F(HostAnswers, ACountedRecordAnsweredWithNoByteEndsTheRunWith62)
{
    const Plain& plain = PlainRun();
    const uint32_t countStep = ErrorLocation(areaModule, 64);
    bool counted = false;
    int afterTheCount = 0;
    for (const TracedCall& call : plain.trace) {
        counted = counted || call.step == countStep;
        if (call.kind != CallKind::pread || RoleOf(call) != Role::areaFile)
            continue;
        const AnswerPlan plan {
            .kind = CallKind::pread, .first = call.k, .times = 1, .answer = Answer::endOfFile};
        SCOPED_TRACE(Describe(plan));
        const Ended ended = RunAnswered(plan);
        if (!counted) {
            EXPECT_EQ(ended.run.status, 0) << ended.run.log;
            EXPECT_EQ(ended.run.log, plain.ended.run.log);
            EXPECT_EQ(TreeDifferences(plain.ended.tree, ended.tree), "");
            EXPECT_EQ(ended.faults, std::vector<std::string>());
            continue;
        }
        // Every CD reads the records 1 to 4 in turn.
        const int record = afterTheCount++ % 4 + 1;
        ExpectReport(ended, call, 62,
                     "romlist: reading a record of the area file: " + call.path + ": record "
                         + std::to_string(record)
                         + " of the 4 counted lies past its end now (the file changed under the "
                           "run)",
                     true, TreeOfAnEndAt(call));
    }
    EXPECT_EQ(afterTheCount, 4 * cdCount);
}

// The plain run's call of the kind on the path (ROOT/...), the nth such.
const TracedCall& PlainCall(CallKind kind, const std::string& path, int nth = 1)
{
    for (const TracedCall& call : PlainRun().trace) {
        if (call.kind == kind && call.path == path && --nth == 0)
            return call;
    }
    throw std::runtime_error("the plain run makes no such call: " + path);
}

// A race: the library changed just before the call is made.
AnswerPlan RaceAt(const TracedCall& call, void (*race)(const std::string&))
{
    return {.kind = call.kind, .first = call.k, .times = 1, .answer = Answer::real, .race = race};
}

std::string InRace(const std::string& relative)
{
    return raceRoot + "/" + relative;
}

void Plant(const std::string& relative, const std::string& bytes)
{
    WriteBytes(InRace(relative), bytes);
    chmod(InRace(relative).c_str(), 0644);
}

// A list put in place between the open that found it missing and its
// create: the create (O_EXCL, O_NOFOLLOW) takes over nothing and follows no
// link; the run ends with 75 at the list's open, the planted entry and
// what it points at untouched.
TEST_F(HostAnswers, AListPutInPlaceBeforeItsCreateIsLeftAlone)
{
    const TracedCall& create = PlainCall(CallKind::open, "ROOT/LISTS/cd1.lst", 2);
    ASSERT_NE(create.flags & O_CREAT, 0);
    {
        SCOPED_TRACE("a file");
        Tree tree = TreeOfAnEndAt(create);
        tree["LISTS/cd1.lst"] = RegularFile("planted\r\n", 0644);
        ExpectReport(
            RunAnswered(
                RaceAt(create, [](const std::string&) { Plant("LISTS/cd1.lst", "planted\r\n"); })),
            create, 75, "romlist: opening the list: ROOT/LISTS/cd1.lst: File exists", true, tree);
    }
    {
        SCOPED_TRACE("a link to the area file");
        Tree tree = TreeOfAnEndAt(create);
        tree["LISTS/cd1.lst"] = {S_IFLNK | 0777, "../DATA/MWORK/farea.dat"};
        const Ended ended = RunAnswered(RaceAt(create, [](const std::string&) {
            symlink("../DATA/MWORK/farea.dat", InRace("LISTS/cd1.lst").c_str());
        }));
        ExpectReport(ended, create, 75,
                     "romlist: opening the list: ROOT/LISTS/cd1.lst: File exists", true, tree);
    }
}

// The area file renamed between the open that missed its spelling and the
// listing that looks for another: the listing finds the new spelling, and
// the run is the plain one, read from the file under its new name.
TEST_F(HostAnswers, AnAreaFileRenamedBeforeTheListingIsFoundByIt)
{
    const Ended ended = RunAnswered(
        RaceAt(PlainCall(CallKind::opendir, "ROOT/DATA/MWORK"), [](const std::string&) {
            std::filesystem::rename(InRace("DATA/MWORK/farea.dat"), InRace("DATA/MWORK/Farea.Dat"));
        }));
    Tree tree = PlainRun().ended.tree;
    tree["DATA/MWORK/Farea.Dat"] = tree.at("DATA/MWORK/farea.dat");
    tree.erase("DATA/MWORK/farea.dat");
    EXPECT_EQ(ended.run.status, 0) << ended.run.log;
    EXPECT_EQ(ended.run.log, PlainRun().ended.run.log);
    EXPECT_EQ(TreeDifferences(tree, ended.tree), "");
    EXPECT_EQ(ended.faults, std::vector<std::string>());
}

// The area file removed after its records were counted (an updater's
// delete and copy caught in the middle): 53 at the area file's open, and
// nothing created in its place, which would read the counted records as
// zeros and delete every later list.
TEST_F(HostAnswers, AnAreaFileRemovedAfterTheCountIsNotCreatedAgain)
{
    // The first record of CD 1, once its list is open and cut.
    const TracedCall& open = PlainCall(CallKind::open, "ROOT/DATA/MWORK/farea.dat", 2);
    ASSERT_EQ(open.step, ErrorLocation(areaModule, 32));
    Tree tree = TreeOfAnEndAt(open);
    tree.erase("DATA/MWORK/farea.dat");
    ExpectReport(RunAnswered(RaceAt(open,
                                    [](const std::string&) {
                                        std::filesystem::remove(InRace("DATA/MWORK/farea.dat"));
                                    })),
                 open, 53, "romlist: opening the area file: ", false, tree);
}

// The empty list removed by another program between the delete's look and
// its unlink: file not found at the delete (the directory is there), and
// nothing else removed.
TEST_F(HostAnswers, AListRemovedBeforeItsUnlinkIsNotFound)
{
    const TracedCall& unlink = PlainCall(CallKind::unlinkat, "ROOT/LISTS/cd3.lst");
    Tree tree = TreeOfAnEndAt(unlink);
    tree.erase("LISTS/cd3.lst");
    ExpectReport(
        RunAnswered(RaceAt(
            unlink, [](const std::string&) { std::filesystem::remove(InRace("LISTS/cd3.lst")); })),
        unlink, 53,
        "romlist: deleting an empty list: ROOT/LISTS/cd3.lst: No such file or directory", true,
        tree);
}

// The list directory replaced by a link to another directory, a stranger's
// list of the same name in it.
void SwapTheListDirectory(const std::string&)
{
    std::filesystem::create_directory(InRace("OTHER"));
    chmod(InRace("OTHER").c_str(), 0755);
    Plant("OTHER/cd3.lst", "stranger\r\n");
    std::filesystem::rename(InRace("LISTS"), InRace("LISTS.real"));
    symlink("OTHER", InRace("LISTS").c_str());
}

// The tree with that swap made in it.
Tree Swapped(const Tree& before)
{
    Tree tree = before;
    tree["OTHER"] = {S_IFDIR | 0755, ""};
    tree["OTHER/cd3.lst"] = RegularFile("stranger\r\n", 0644);
    for (const auto& [path, entry] : before) {
        if (path == "LISTS" || path.starts_with("LISTS/")) {
            tree["LISTS.real" + path.substr(5)] = entry;
            tree.erase(path);
        }
    }
    tree["LISTS"] = {S_IFLNK | 0777, "OTHER"};
    return tree;
}

// The swap between the empty list's close and the delete's open of its
// directory: the name no longer names the file the run wrote, so nothing
// is deleted (doc/design.md section 2): 75 at the delete, the stranger and
// the real list left as they are.
TEST_F(HostAnswers, AListDirectorySwappedBeforeTheDeleteDeletesNoStranger)
{
    const TracedCall& open = PlainCall(CallKind::open, "ROOT/LISTS");
    ASSERT_NE(open.flags & O_DIRECTORY, 0);
    ExpectReport(RunAnswered(RaceAt(open, SwapTheListDirectory)), open, 75,
                 "romlist: deleting an empty list: ROOT/LISTS/cd3.lst: ", false,
                 Swapped(TreeOfAnEndAt(open)));
}

// The swap after the delete's look, just before its unlink: the unlink is
// made in the directory looked in, so the list written is deleted there and
// the stranger now under the name is left alone; the run finishes.
TEST_F(HostAnswers, AListDirectorySwappedBeforeTheUnlinkDeletesTheListWritten)
{
    const Ended ended = RunAnswered(
        RaceAt(PlainCall(CallKind::unlinkat, "ROOT/LISTS/cd3.lst"), SwapTheListDirectory));
    EXPECT_EQ(ended.run.status, 0) << ended.run.log;
    EXPECT_EQ(ended.run.log, PlainRun().ended.run.log);
    EXPECT_EQ(TreeDifferences(Swapped(PlainRun().ended.tree), ended.tree), "");
    EXPECT_EQ(ended.faults, std::vector<std::string>());
}

// The capitals spelling of a list put in place after its direct look-up
// missed and before the listing: the listing finds both spellings, and the
// capitals one is the list, as when it was there from the start; the
// other spelling keeps its old lines.
TEST_F(HostAnswers, TheCapitalsSpellingThatAppearsBeforeTheListingIsPreferred)
{
    const Ended ended
        = RunAnswered(RaceAt(PlainCall(CallKind::opendir, "ROOT/LISTS", 2),
                             [](const std::string&) { Plant("LISTS/CD2.LST", "capitals\r\n"); }));
    Tree tree = PlainRun().ended.tree;
    tree["LISTS/CD2.LST"] = RegularFile("1\r\n3\r\n", 0644);
    tree["LISTS/Cd2.LST"].contents = "old two\r\n";
    EXPECT_EQ(ended.run.status, 0) << ended.run.log;
    EXPECT_EQ(ended.run.log, PlainRun().ended.run.log);
    EXPECT_EQ(TreeDifferences(tree, ended.tree), "");
    EXPECT_EQ(ended.faults, std::vector<std::string>());
}

} // namespace
