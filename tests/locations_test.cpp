// The locations of the reports, end to end: every step that the man page's
// DIAGNOSTICS table names fails for real once, and the report names that
// step and the error the table gives for it. Users quote these numbers, so
// a step reported as its neighbour is a wrong answer, not a detail.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <unistd.h>

#include "faults.h"
#include "memory.h"
#include "run/steps.h"

namespace {

// A row of the table: the location, the step it names and the error
// numbers its last column gives.
struct TableRow {
    long location;
    std::string step;
    std::set<int> numbers;
    // Named below the table among the steps that fail only when memory runs
    // out: reached only where the step allocates.
    bool memoryOnly = false;
};

// Every number in the text.
std::vector<long> NumbersIn(const std::string& text)
{
    std::vector<long> numbers;
    for (std::size_t at = text.find_first_of("0123456789"); at != std::string::npos;) {
        const std::size_t end = text.find_first_not_of("0123456789", at);
        numbers.push_back(std::stol(text.substr(at, end - at)));
        at = end == std::string::npos ? end : text.find_first_of("0123456789", end);
    }
    return numbers;
}

// The rows of the table, read from the line after its ".TS" to its ".TE".
std::vector<TableRow> TableRows(std::istream& page)
{
    std::vector<TableRow> rows;
    std::string line;
    while (std::getline(page, line) && line != ".TE") {
        const std::size_t tab = line.find('\t');
        const std::size_t secondTab = line.find('\t', tab + 1);
        // The format lines, the heading and the rule hold no location.
        if (line.empty() || line[0] < '0' || line[0] > '9' || secondTab == std::string::npos)
            continue;
        TableRow row {
            std::stol(line.substr(0, tab)), line.substr(tab + 1, secondTab - tab - 1), {}};
        std::string errors = line.substr(secondTab + 1);
        if (errors == "T{") {
            errors.clear();
            while (std::getline(page, line) && line != "T}")
                errors += line + " ";
        }
        // Every number of the column: the errors, and the odd byte count.
        for (long number : NumbersIn(errors))
            row.numbers.insert(static_cast<int>(number));
        rows.push_back(row);
    }
    return rows;
}

// The steps that the sentence after the table names as failing only when
// memory runs out ("Step 80 (...) fails only when memory runs out (error
// 7)."), with that error.
std::vector<TableRow> MemorySteps(std::istream& page)
{
    std::string sentence;
    std::string line;
    while (std::getline(page, line) && !line.starts_with(".SH")) {
        if (line.starts_with("Step ") || line.starts_with("Steps ") || !sentence.empty())
            sentence += line + " ";
        if (sentence.find("memory runs out (error ") != std::string::npos
            && line.find(')') != std::string::npos)
            break;
    }
    std::vector<TableRow> rows;
    const std::size_t split = sentence.find("only when memory runs out (error ");
    if (split == std::string::npos)
        return rows;
    const int error = static_cast<int>(NumbersIn(sentence.substr(split)).at(0));
    for (long location : NumbersIn(sentence.substr(0, sentence.find('('))))
        rows.push_back({location, "a step that fails only when memory runs out", {error}, true});
    return rows;
}

// The step column's text as a reader sees it: without the font changes.
std::string Shown(std::string text)
{
    for (const char* font : {"\\fI", "\\fB", "\\fP", "\\fR"}) {
        for (std::size_t at; (at = text.find(font)) != std::string::npos;)
            text.erase(at, 3);
    }
    return text;
}

// The locations that the sentences after the table name ("Step 80 (...)
// fails only when memory runs out", "Steps 96, 256 and 352 (...) make no
// host call"): each number before its parenthesis.
std::set<long> StepsNamedBelowTheTable()
{
    std::ifstream page(std::string(ROMLIST_SOURCE_DIR) + "/doc/romlist.1.in");
    std::string line;
    while (std::getline(page, line) && line != ".TE") { }
    std::set<long> steps;
    while (std::getline(page, line) && !line.starts_with(".SH")) {
        if (line.starts_with("Step ") || line.starts_with("Steps ")) {
            for (long location : NumbersIn(line.substr(0, line.find('('))))
                steps.insert(location);
        }
    }
    return steps;
}

// The DIAGNOSTICS section of the man page source: its table, then the steps
// that fail only when memory runs out.
std::vector<TableRow> DiagnosticsTable()
{
    std::ifstream page(std::string(ROMLIST_SOURCE_DIR) + "/doc/romlist.1.in");
    std::string line;
    while (std::getline(page, line) && line != ".SH DIAGNOSTICS") { }
    while (std::getline(page, line) && line != ".TS") { }
    std::vector<TableRow> rows = TableRows(page);
    for (const TableRow& row : MemorySteps(page))
        rows.push_back(row);
    return rows;
}

// How a location is reached: the library (area 1 on CD 1, cdCount CDs) is
// laid out, changed by prepare, and run under the wrapper it gives (none: a
// plain run). usable says why the row cannot run here, as StraceUsable does.
struct LocationCase {
    const char* name; // for the test's name
    long location;
    int number;
    int cdCount;
    std::function<bool(std::string& why)> usable;
    std::function<std::vector<std::string>(const FaultLibrary&)> prepare;
};

bool Always(std::string&)
{
    return true;
}

bool PrlimitUsable(std::string& why)
{
    why = "prlimit is not installed";
    return !FindProgram("prlimit").empty();
}

std::vector<std::string> FileSizeLimit(int bytes)
{
    return {FindProgram("prlimit"), "--fsize=" + std::to_string(bytes), "--"};
}

// Memory runs out as romlist.cfg's lines are taken apart: every memory call
// from the first after the file's close is refused. Where that call falls
// comes from a traced whole run of a library like this one (a path of the
// same length: the same calls), every block of memory a mapping of its own.
std::vector<std::string> MemoryRunsOutAfterTheConfiguration(const FaultLibrary& library)
{
    std::vector<std::string> prefix = {FindProgram("env")};
    for (const auto& [name, value] : blockByBlock)
        prefix.push_back(name + "=" + value);
    const auto refusing
        = [&](const std::vector<std::string>& injections, const std::string& trace) {
              std::vector<std::string> words = prefix;
              for (const std::string& word : Unrandomised(StracePrefix({}, injections, trace)))
                  words.push_back(word);
              return words;
          };
    FaultLibrary traced({1}, library.cdCount);
    const std::string trace = traced.root + "/trace";
    traced.Run(Wrapped(refusing({}, trace)));
    const std::vector<std::string> lines = LogRows(ReadBytes(trace));
    // The lines up to the close of the descriptor that romlist.cfg opened on.
    std::vector<std::string> before;
    std::string close;
    for (const std::string& l : lines) {
        if (!close.empty() && l.find(close) != std::string::npos)
            break;
        before.push_back(l);
        if (close.empty() && l.find("openat(") != std::string::npos
            && l.find("\"romlist.cfg\"") != std::string::npos)
            close = " close(" + l.substr(l.rfind(" = ") + 3) + ")";
    }
    const std::size_t k = MemoryCallsOf(before).size() + 1;
    return refusing(RefusalsFrom(MemoryCallsOf(lines), k), "/dev/null");
}

const std::vector<LocationCase> locationCases = {
    {"NoRomlistCfg", 16, 53, 1, Always,
     [](const FaultLibrary& library) {
         unlink((library.root + "/romlist.cfg").c_str());
         return std::vector<std::string> {};
     }},
    {"EmptyRomlistCfg", 32, 62, 1, Always,
     [](const FaultLibrary& library) {
         WriteBytes(library.root + "/romlist.cfg", "");
         return std::vector<std::string> {};
     }},
    {"OneLine", 48, 62, 1, Always,
     [](const FaultLibrary& library) {
         WriteBytes(library.root + "/romlist.cfg", library.data + "\r\n");
         return std::vector<std::string> {};
     }},
    {"TwoLines", 64, 62, 1, Always,
     [](const FaultLibrary& library) {
         WriteBytes(library.root + "/romlist.cfg", library.data + "\r\n" + library.lists + "\r\n");
         return std::vector<std::string> {};
     }},
    {"MemoryRunsOutTakingTheLinesApart", 80, 7, 1, MemoryRefusalUsable,
     MemoryRunsOutAfterTheConfiguration},
    {"ListDirectoryMissing", 272, 76, 1, Always,
     [](const FaultLibrary& library) {
         rmdir(library.lists.c_str());
         return std::vector<std::string> {};
     }},
    // The list of CD 1 is "1\r\n", written as the digits and then the line
    // end: a file may not grow at all, or by the digit alone.
    {"FileSizeLimitAtTheDigits", 288, 61, 1, PrlimitUsable,
     [](const FaultLibrary&) { return FileSizeLimit(0); }},
    {"FileSizeLimitAtTheLineEnd", 304, 61, 1, PrlimitUsable,
     [](const FaultLibrary&) { return FileSizeLimit(1); }},
    {"CloseOfAList", 320, 72, 1, StraceUsable,
     [](const FaultLibrary& library) {
         return StracePrefix({library.List(1)}, {"close:error=EIO"});
     }},
    // CD 2 has no area; its emptied list is gone when it is deleted (the
    // unlink names it by its directory's descriptor).
    {"EmptyListVanished", 336, 53, 2, StraceUsable,
     [](const FaultLibrary& library) {
         return StracePrefix({library.List(2), library.lists}, {"unlink,unlinkat:error=ENOENT"});
     }},
    // A first line within the line limit whose area file's name is past it.
    {"BaseDirectoryTooLong", 65552, 15, 1, Always,
     [](const FaultLibrary& library) {
         WriteConfig(library.root, "C:\\" + std::string(16360, 'B'), library.lists, "1");
         return std::vector<std::string> {};
     }},
    {"MworkMissing", 65568, 76, 1, Always,
     [](const FaultLibrary& library) {
         unlink(library.areaFile.c_str());
         rmdir((library.data + "/MWORK").c_str());
         return std::vector<std::string> {};
     }},
    // It opens for reading; its first read is refused.
    {"AreaFileIsADirectory", 65584, 75, 1, Always,
     [](const FaultLibrary& library) {
         unlink(library.areaFile.c_str());
         MakeDirectory(library.areaFile);
         return std::vector<std::string> {};
     }},
    // The first look at the open area file is its identity, the second its
    // length.
    {"LengthOfTheAreaFile", 65600, 72, 1, StraceUsable,
     [](const FaultLibrary& library) {
         return StracePrefix({library.areaFile}, {"%%stat:error=EIO:when=2"});
     }},
};

// Shown by its name where a row fails.
void PrintTo(const LocationCase& c, std::ostream* out)
{
    *out << c.name;
}

class Locations : public ::testing::TestWithParam<LocationCase> { };

TEST_P(Locations, TheReportNamesTheStepAndItsError)
{
    const LocationCase& c = GetParam();
    std::string why;
    if (!c.usable(why))
        GTEST_SKIP() << why;
    // What the row expects is what the man page promises.
    const std::vector<TableRow> table = DiagnosticsTable();
    const auto row = std::find_if(table.begin(), table.end(),
                                  [&](const TableRow& r) { return r.location == c.location; });
    ASSERT_NE(row, table.end()) << "the DIAGNOSTICS table has no location " << c.location;
    EXPECT_TRUE(row->numbers.contains(c.number))
        << "the table gives no error " << c.number << " for " << row->step;

    FaultLibrary library({1}, c.cdCount);
    const RunResult run = library.Run(Wrapped(c.prepare(library)));
    EXPECT_EQ(run.signal, 0) << run.err;
    EXPECT_EQ(run.status, c.number) << run.err;
    std::vector<std::string> reports;
    for (const std::string& shown : LogRows(run.err)) {
        int number = 0;
        long location = 0;
        if (ParseReport(shown, number, location))
            reports.push_back(shown);
    }
    EXPECT_EQ(reports,
              std::vector<std::string> {"Error " + std::to_string(c.number)
                                        + " at pgm-ctr: " + std::to_string(c.location)})
        << "at " << row->step << ":\n"
        << run.err;
    // The line after the report names the step as the table's step column
    // does, so that a reader finds the one from the other.
    if (!row->memoryOnly) {
        EXPECT_TRUE(DetailLine(run.err).starts_with("romlist: " + Shown(row->step) + ": "))
            << "the table's step \"" << Shown(row->step) << "\", the run's line:\n"
            << run.err;
    }
}

// The table's step column against the run's own steps (run/steps.h): each
// row of the run sequence names its step as the step's name in the line
// after a report, and every step of the run is in the table or named in
// the sentences below it. (The area file's steps are named in its own
// code; each row of them is checked against a real run's line above.)
TEST(LocationTable, ItsStepsAreTheRunsOwnByLocationAndName)
{
    const std::vector<TableRow> table = DiagnosticsTable();
    const std::set<long> below = StepsNamedBelowTheTable();
    ASSERT_TRUE(below.contains(80)) << "no steps named below the table";
    for (const TableRow& row : table) {
        if (row.memoryOnly || row.location >= 65536)
            continue;
        const auto* const step = std::find_if(
            std::begin(runStepNames), std::end(runStepNames),
            [&](const StepName& s) { return static_cast<long>(s.location) == row.location; });
        ASSERT_NE(step, std::end(runStepNames))
            << "the table names location " << row.location << ", which run/steps.h has not";
        EXPECT_EQ(Shown(row.step), step->text) << "at " << row.location;
    }
    for (const StepName& step : runStepNames) {
        const bool inTable = std::any_of(table.begin(), table.end(), [&](const TableRow& row) {
            return row.location == static_cast<long>(step.location);
        });
        EXPECT_TRUE(inTable || below.contains(step.location))
            << "step " << step.location << " (" << step.text << ") is not in the man page";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Locations, ::testing::ValuesIn(locationCases),
                         [](const auto& param) {
                             return "At" + std::to_string(param.param.location) + param.param.name;
                         });

// A location that the table names and no row above reaches fails here. The
// steps named as failing only when memory runs out are reached where they
// allocate: the lines taken apart do; the invalid-count message, a progress
// row and "Finished!" print texts that need no memory of their own, so no
// run can fail there.
TEST(LocationTable, EveryLocationItNamesHasARow)
{
    const std::vector<TableRow> table = DiagnosticsTable();
    ASSERT_FALSE(table.empty()) << "no DIAGNOSTICS table in doc/romlist.1.in";
    EXPECT_TRUE(std::any_of(table.begin(), table.end(), [](const TableRow& row) {
        return row.memoryOnly;
    })) << "no steps that fail only when memory runs out below the table";
    for (const TableRow& row : table) {
        if (row.memoryOnly)
            continue;
        const bool reached
            = std::any_of(locationCases.begin(), locationCases.end(),
                          [&](const LocationCase& c) { return c.location == row.location; });
        EXPECT_TRUE(reached) << "no test reaches location " << row.location << " (" << row.step
                             << ")";
    }
}

} // namespace
