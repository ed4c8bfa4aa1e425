// romlist started with standard descriptors closed (romlist <&- >&- 2>&-,
// as some launchers and scripts do): no file of the run may take one of
// those numbers, so the row log never writes into a list or into the area
// file. Each of 0, 1 and 2 closed alone and all three, on a whole run and on
// a run that ends with its report while the area file and a list are open.

#include <gtest/gtest.h>
#include <ostream>

#include "faults.h"

namespace {

// Areas 1 and 2 on CD 1, 3 on CD 2; the list of CD 2 and the one above the
// count exist before the run.
const std::vector<int> offlineCds = {1, 1, 2};
constexpr int cdCount = 2;
const std::map<int, std::string> oldLists = {{2, "old two\r\n"}, {3, "above the count\r\n"}};

struct Closed {
    const char* name;
    std::string redirections; // for the shell that starts romlist
    bool logShown;            // standard error is open
};

// What a failing case prints of its parameter: its name, not its bytes.
void PrintTo(const Closed& closed, std::ostream* out)
{
    *out << closed.name;
}

const Closed closedCases[] = {
    {"standard input", "<&-", true},      {"standard output", ">&-", true},
    {"standard error", "2>&-", false},    {"standard output and error", ">&- 2>&-", false},
    {"all three", "<&- >&- 2>&-", false},
};

// romlist started by a shell with the descriptors closed.
std::vector<std::string> ClosedPrefix(const Closed& closed)
{
    return {FindProgram("sh"), "-c", "exec \"$@\" " + closed.redirections, "sh"};
}

std::vector<std::string> Joined(std::vector<std::string> first,
                                const std::vector<std::string>& then)
{
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

class ClosedDescriptors : public ::testing::TestWithParam<Closed> { };

TEST_P(ClosedDescriptors, AWholeRunWritesTheListsAndNothingElse)
{
    const Closed& closed = GetParam();
    FaultLibrary library(offlineCds, cdCount, oldLists);
    RunResult run = RunRomlist(library.root, Wrapped(ClosedPrefix(closed)));
    if (closed.logShown) {
        ExpectFinished(library, run, closed.name);
        return;
    }
    // The log went to /dev/null; the files are as a whole run leaves them.
    SCOPED_TRACE(closed.name);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(EntryState(library.List(1)), library.FinalList(1));
    EXPECT_EQ(EntryState(library.List(2)), library.FinalList(2));
    EXPECT_EQ(EntryState(library.List(3)), library.before.at(3));
    EXPECT_EQ(EntryState(library.areaFile), library.areaBefore);
}

// The area file is read once for the count and then once per record: the
// third read is record 2 for CD 1, whose list holds the line of area 1. The
// report's rows are written while both files are open.
TEST_P(ClosedDescriptors, AReportWithTheAreaFileAndAListOpenWritesIntoNeither)
{
    std::string why;
    if (!StraceUsable(why))
        GTEST_SKIP() << why;
    const Closed& closed = GetParam();
    FaultLibrary library(offlineCds, cdCount, oldLists);
    const std::vector<std::string> strace
        = StracePrefix({library.areaFile}, {"pread64,read:error=EIO:when=3"});
    RunResult run = RunRomlist(library.root, Wrapped(Joined(strace, ClosedPrefix(closed))));
    const std::string linesBefore = "1\r\n";
    if (closed.logShown) {
        ExpectFaultEnd(library, run, FaultEnd {72, 1, 1, linesBefore}, closed.name);
        return;
    }
    SCOPED_TRACE(closed.name);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 72);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(EntryState(library.List(1)), linesBefore);
    EXPECT_EQ(EntryState(library.List(2)), library.before.at(2));
    EXPECT_EQ(EntryState(library.List(3)), library.before.at(3));
    EXPECT_EQ(EntryState(library.areaFile), library.areaBefore);
}

INSTANTIATE_TEST_SUITE_P(Each, ClosedDescriptors, ::testing::ValuesIn(closedCases),
                         [](const ::testing::TestParamInfo<Closed>& each) {
                             std::string name;
                             for (const char* c = each.param.name; *c != '\0'; ++c) {
                                 if (*c != ' ')
                                     name += *c;
                             }
                             return name;
                         });

} // namespace
