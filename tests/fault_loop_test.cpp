// Every host call that romlist makes on the lists and on the area file is
// made to fail in turn (EIO on the K-th call, K = 1, 2, ... until a run no
// longer meets it): every run must end with its report and the lists as
// the fault left them, or, where the failure is ignored or stepped round by
// design, finish with the right lists. Never a crash, a hang or a silent
// success. An interrupted call (EINTR) is no failure at all: each kind of
// call interrupted in turn, every run ends exactly as without it.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "faults.h"
#include "layout.h"

namespace {

// Areas 2 on CD 1, 1 and 3 on CD 2, none on CD 3 (its list is deleted).
// The list of CD 1 is new; the others exist with old contents.
const std::vector<int> offlineCds = {2, 1, 2, 0};
constexpr int cdCount = 3;
constexpr int areaCount = 4;
const std::map<int, std::string> oldLists
    = {{2, "old two\r\n"}, {3, "old three\r\n"}, {4, "above the count\r\n"}};

// How the run with the K-th call failed must end; nullopt: it finishes.
using Outcome = std::function<std::optional<FaultEnd>(const FaultLibrary&, int k)>;

struct Loop {
    const char* name;
    bool onAreaFile; // else on the lists
    std::string calls;
    int failing;       // calls failed from the K-th on
    int expectedCalls; // how many such calls a whole run makes; -1: not fixed here
    Outcome outcome;
    std::string error = "EIO"; // what they fail with
    // The calls on the list directory traced too: the delete's unlink names
    // the list by the directory's descriptor.
    bool listDirectory = false;
};

// The area file is opened, read and closed once at the start and then once
// per record for every CD: where the K-th of these falls.
struct RecordVisit {
    int cd;                 // 0: the count at the start
    std::string listBefore; // the lines of CD cd written before this record
};
RecordVisit VisitOf(const FaultLibrary& library, int k)
{
    if (k == 1)
        return {0, ""};
    RecordVisit visit {(k - 2) / areaCount + 1, ""};
    const int record = (k - 2) % areaCount + 1;
    for (int area = 1; area < record; ++area) {
        if (library.offlineCds[area - 1] == visit.cd)
            visit.listBefore += std::to_string(area) + "\r\n";
    }
    return visit;
}

std::optional<FaultEnd> AtRecord(const FaultLibrary& library, int k, int number)
{
    RecordVisit visit = VisitOf(library, k);
    if (visit.cd == 0)
        return FaultEnd {number, 1, 0};
    return FaultEnd {number, 1, visit.cd, visit.listBefore};
}

int RunLoop(const Loop& loop)
{
    int calls = -1;
    for (int k = 1; k <= 40 && calls < 0; ++k) {
        FaultLibrary library(offlineCds, cdCount, oldLists);
        std::vector<std::string> paths = {library.areaFile};
        if (!loop.onAreaFile) {
            paths.clear();
            for (int cd = 1; cd <= cdCount + 1; ++cd)
                paths.push_back(library.List(cd));
            if (loop.listDirectory)
                paths.push_back(std::filesystem::path(library.List(1)).parent_path());
        }
        const std::string when = loop.failing == 1
            ? std::to_string(k)
            : std::to_string(k) + ".." + std::to_string(k + loop.failing - 1);
        const std::string trace = library.root + "/trace";
        RunResult run = RunRomlist(
            library.root,
            Wrapped(StracePrefix(paths, {loop.calls + ":error=" + loop.error + ":when=" + when},
                                 trace)));
        const std::string context = std::string(loop.name) + ", call " + std::to_string(k);
        if (InjectedCalls(trace).empty()) {
            // No K-th call: the run must be a whole one.
            calls = k - 1;
            ExpectFinished(library, run, context + " (not reached)");
        } else if (std::optional<FaultEnd> end = loop.outcome(library, k)) {
            ExpectFaultEnd(library, run, *end, context);
        } else {
            ExpectFinished(library, run, context);
        }
    }
    EXPECT_GE(calls, 0) << loop.name << ": no run without the fault";
    if (loop.expectedCalls >= 0) {
        EXPECT_EQ(calls, loop.expectedCalls) << loop.name;
    }
    return calls;
}

class FaultLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        if (!StraceUsable(why))
            GTEST_SKIP() << why;
    }
};

TEST_F(FaultLoop, EveryFailingCallOnTheListsEndsTheRun)
{
    // The texts in the order they are written: the digits and the CR LF of
    // every line, CD by CD.
    auto writeAt = [](const FaultLibrary& library, int k) -> std::optional<FaultEnd> {
        for (int cd = 1, seen = 0; cd <= cdCount; ++cd) {
            std::vector<std::string> writes = library.ListWrites(cd);
            if (k <= seen + static_cast<int>(writes.size())) {
                // The lines whose two writes both went through; the end
                // cuts away what the failing line had stored.
                std::string before;
                for (int i = 0; i < (k - seen - 1) / 2 * 2; ++i)
                    before += writes[i];
                return FaultEnd {72, 0, cd, before};
            }
            seen += static_cast<int>(writes.size());
        }
        return std::nullopt;
    };
    // What a list holds once it was emptied and got all its lines.
    auto whole = [](const FaultLibrary& library, int cd) { return library.FinalList(cd); };
    const Loop loops[] = {
        // An open refused other than by "not found" is fatal; the list
        // stays as it was.
        {"open", false, "openat", 1, -1,
         [](const FaultLibrary&, int) {
             return FaultEnd {57, 0};
         }},
        // Two cuts per list: at its opening (the end cuts it again, so it
        // is empty) and at its close (all lines handed over). Either is a
        // write fault.
        {"ftruncate", false, "ftruncate", 1, 2 * cdCount,
         [whole](const FaultLibrary& library, int k) {
             const int cd = (k + 1) / 2;
             return FaultEnd {72, 0, cd, k % 2 == 1 ? "" : whole(library, cd)};
         }},
        {"write", false, "pwrite64,write", 1, 6, writeAt},
        // The mended fault: a failed close ends the run with its report.
        {"close", false, "close", 1, cdCount,
         [whole](const FaultLibrary& library, int k) {
             return FaultEnd {72, 0, k, whole(library, k)};
         }},
        // Only CD 3 has no line. An I/O error on a deletion is a general
        // failure; the emptied list stays.
        {"unlink", false, "unlink,unlinkat", 1, 1,
         [](const FaultLibrary&, int) {
             return FaultEnd {57, 0, 3, ""};
         },
         "EIO", true},
        {"read", false, "pread64,read", 1, 0,
         [](const FaultLibrary&, int) { return std::optional<FaultEnd>(); }},
    };
    for (const Loop& loop : loops)
        RunLoop(loop);
}

TEST_F(FaultLoop, EveryFailingCallOnTheAreaFileEndsTheRunOrIsSteppedRound)
{
    const Loop loops[] = {
        {"read", true, "pread64,read", 1, 1 + cdCount * areaCount,
         [](const FaultLibrary& library, int k) { return AtRecord(library, k, 72); }},
        // The close of a file only read never fails the run: the run
        // finishes with the right lists.
        {"close", true, "close", 1, 1 + cdCount * areaCount,
         [](const FaultLibrary&, int) { return std::optional<FaultEnd>(); }},
        // Read-only refused by a failing disk: read/write is asked next, as
        // the DOS order asks it, and reads.
        {"open", true, "openat", 1, 1 + cdCount * areaCount,
         [](const FaultLibrary&, int) { return std::optional<FaultEnd>(); }},
        // All three modes refused: read-only's refusal (EIO on an open is a
        // general failure).
        {"open, three times in a row", true, "openat", 3, 1 + cdCount * areaCount,
         [](const FaultLibrary& library, int k) { return AtRecord(library, k, 57); }},
        // Read access refused: read/write reads (the DOS order's outcome).
        {"open refused", true, "openat", 1, 1 + cdCount * areaCount,
         [](const FaultLibrary&, int) { return std::optional<FaultEnd>(); }, "EACCES"},
        // All three modes refused: read-only's refusal.
        {"open refused three times in a row", true, "openat", 3, 1 + cdCount * areaCount,
         [](const FaultLibrary& library, int k) { return AtRecord(library, k, 75); }, "EACCES"},
        // The area file is never written, cut or deleted.
        {"write, cut or delete", true, "pwrite64,write,ftruncate,unlink,unlinkat", 1, 0,
         [](const FaultLibrary&, int) { return std::optional<FaultEnd>(); }},
    };
    for (const Loop& loop : loops)
        RunLoop(loop);
}

// Read-only and read/write refused: the file opens write-only, and reading
// through a handle that is not open for reading is access denied (75), as
// when another program allows writing but not reading.
TEST_F(FaultLoop, AreaFileOpenedWriteOnlyRefusesTheReadWith75)
{
    RunLoop({"open refused twice in a row", true, "openat", 2, 1 + cdCount * areaCount,
             [](const FaultLibrary& library, int k) { return AtRecord(library, k, 75); },
             "EACCES"});
}

// A library whose names need every kind of call: the area file and the
// list of CD 2 spelled otherwise (listings, remembered resolutions), a new
// list for CD 1 (a create), an old one for CD 3, which gets no line (a
// delete), and one above the count.
void LayForEveryCall(Layout& l)
{
    l.Library({2, 1, 2, 0}, 3);
    std::filesystem::rename(l / "DATA/MWORK/FAREA.DAT", l / "DATA/MWORK/farea.dat");
    l.File("LISTS/Cd2.LST", "old two\r\n", 0644, true);
    l.File("LISTS/cd3.lst", "old three\r\n", 0644, true);
    l.File("LISTS/cd4.lst", "above the count\r\n", 0644, true);
}

// A kind of call to interrupt: the calls strace names, and whether only
// those on the library's paths are meant (else every such call).
struct Interrupted {
    const char* name;
    std::string calls;
    bool onLibrary;
};

// One run with the K-th call of the kind interrupted, checked against a run
// that meets no interruption; whether a K-th call was there to interrupt.
bool RunInterruptedOnce(const Interrupted& kind, int k, bool asUser)
{
    Layout layout;
    LayForEveryCall(layout);
    Tree expected = ReadTree(layout.root);
    expected["LISTS/cd1.lst"] = RegularFile("2\r\n", NewFileMode());
    expected["LISTS/Cd2.LST"].contents = "1\r\n3\r\n";
    expected.erase("LISTS/cd3.lst");
    // romlist.cfg as romlist names it, relative.
    std::vector<std::string> traced = {"romlist.cfg"};
    for (const char* path : {"DATA/MWORK", "DATA/MWORK/FAREA.DAT", "DATA/MWORK/farea.dat", "LISTS",
                             "LISTS/cd1.lst", "LISTS/CD1.LST", "LISTS/cd2.lst", "LISTS/CD2.LST",
                             "LISTS/Cd2.LST", "LISTS/cd3.lst", "LISTS/CD3.LST", "LISTS/cd4.lst"})
        traced.push_back(layout / path);
    if (!kind.onLibrary)
        traced.clear();
    TempDir traceDir;
    const std::string trace = traceDir / "trace";
    const std::vector<std::string> prefix
        = StracePrefix(traced, {kind.calls + ":error=EINTR:when=" + std::to_string(k)}, trace);
    RunResult run = asUser ? RunRomlistUnprivileged(layout.root, prefix)
                           : RunRomlist(layout.root, Wrapped(prefix));
    ExpectFinishedRun(run, 3);
    EXPECT_EQ(TreeDifferences(expected, ReadTree(layout.root)), "");
    return !InjectedCalls(trace).empty();
}

// EINTR on the K-th call of one kind, K = 1, 2, ... until a run no longer
// meets it, as root and as the unprivileged user (whom the area file's
// access modes bind): every run finishes with the rows, the
// lists, the area file and romlist.cfg of a run that met no interruption.
// An interruption taken for a failure would end the run with a report, and
// one taken for a refused access mode would open the area file write-only,
// whose read is refused.
TEST_F(FaultLoop, EveryInterruptedCallIsMadeAgain)
{
    const Interrupted kinds[] = {
        {"openat", "openat", true},
        {"getdents64", "getdents64", true},
        {"stat, lstat, fstatat and fstat", "%%stat", true},
        {"pread64", "pread64,read", true},
        {"pwrite64", "pwrite64", true},
        // The row log's writes on standard error: the loader writes nothing.
        {"write", "write", false},
        {"ftruncate", "ftruncate", true},
        {"unlink", "unlink,unlinkat", true},
        {"close", "close", true},
    };
    std::string why;
    const bool unprivileged = UnprivilegedUsable(why);
    for (bool asUser : {false, true}) {
        if (asUser && !unprivileged)
            continue;
        for (const Interrupted& kind : kinds) {
            int k = 1;
            for (; k <= 60; ++k) {
                SCOPED_TRACE(std::string(kind.name) + ", call " + std::to_string(k)
                             + (asUser ? ", as the unprivileged user" : ", as root"));
                if (!RunInterruptedOnce(kind, k, asUser))
                    break; // that run met no interruption
            }
            EXPECT_GT(k, 1) << kind.name << ": no such call was interrupted";
            EXPECT_LE(k, 60) << kind.name << ": still calls to interrupt after 60";
        }
    }
    if (!unprivileged)
        GTEST_SKIP() << "ran as root only: " << why;
}

} // namespace
