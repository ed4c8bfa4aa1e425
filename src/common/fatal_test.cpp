/*
 * Checks how a failed run is reported: DOS codes turned into error numbers, the single pending
 * error, the packing of a location, and the text that reaches standard error. The text tests first
 * register step names and leave or clear a failure note, then end the run inside DetailOf, which
 * hands back what was written. The pending error, the note, the current step and the step names
 * outlive a single call, so tests set or clear what they depend on before checking it.
 */
#include "common/fatal.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

#include "platform/failure_note.h"
#include "run_end.h"
#include "standard_error.h"

namespace {

// The DOS codes by what they mean, each row the error number they share.
struct MeaningRow {
    const char* meaning;
    std::vector<int> codes;
    int number;
};
// Codes above 33 have no meanings of their own here; the last row samples them, with 255 and 1000
// on either side of the one-byte limit, and expects 75 for each.
const std::vector<MeaningRow> meaningRows {
    {"file not found, no more files", {2, 18}, 53},
    {"path not found", {3}, 76},
    {"too many open files", {4}, 67},
    {"access denied, invalid function, removing the current directory", {1, 5, 16}, 75},
    {"no error, invalid handle, format, access code, data, command or request length",
     {0, 6, 11, 12, 13, 22, 24},
     51},
    {"memory blocks destroyed, invalid memory block or environment", {7, 9, 10}, 241},
    {"insufficient memory", {8}, 7},
    {"invalid drive, reserved, unknown unit", {14, 15, 20}, 68},
    {"not the same device", {17}, 74},
    {"write-protected disk, sharing violation, lock violation", {19, 32, 33}, 70},
    {"drive not ready", {21}, 71},
    {"data error, seek error, unknown media, sector not found, write fault, read fault",
     {23, 25, 26, 27, 29, 30},
     72},
    {"printer out of paper", {28}, 27},
    {"general failure", {31}, 57},
    {"every code above 33", {34, 39, 80, 255, 1000}, 75},
};

TEST(MapOsError, EveryCodeByWhatItMeans)
{
    // Gathers the codes the table covers, so that the loop from 0 to 33 fails when a row loses a
    // code, which the mapping checks alone would not notice.
    std::set<int> named;
    for (const MeaningRow& row : meaningRows) {
        for (int code : row.codes) {
            EXPECT_EQ(MapOsError(static_cast<DosCode>(code)), ErrorNumber {row.number})
                << row.meaning << ": code " << code;
            named.insert(code);
        }
    }
    for (int code = 0; code <= 33; ++code)
        EXPECT_TRUE(named.contains(code)) << "code " << code << " has no row";
}

TEST(PendingError, KeptWhilePendingAndTakenOnce)
{
    // A pending error blocks later ones, so a leftover from elsewhere would make the first set
    // below do nothing.
    pendingError = ErrorNumber::none;
    SetPendingError(ErrorNumber {6});
    // 6 is already pending, so 11 is dropped.
    SetPendingError(ErrorNumber {11});
    EXPECT_EQ(pendingError, ErrorNumber {6});
    // Taking also clears: the first take gives 6, the second none.
    EXPECT_EQ(TakePendingError(), ErrorNumber {6});
    EXPECT_EQ(TakePendingError(), ErrorNumber::none);
}

TEST(ErrorLocation, ModuleTimes65536PlusPosition)
{
    // 1 * 65536 + 100 = 65636.
    EXPECT_EQ(ErrorLocation(1, 100), 65636u);
    EXPECT_EQ(ErrorLocation(0, 16), 16u);
}

// What the end of a run writes on standard error after the console is
// handed back.
std::string DetailOf(const std::function<void()>& end)
{
    return StandardErrorOf([&end] {
        RunEndCatcher catcher;
        EndOf(end);
    });
}

// The host's words for host error 2, a file not found.
#ifdef _WIN32
const std::string fileNotFound = "File not found";
#else
const std::string fileNotFound = "No such file or directory";
#endif

// Names only location 2 * 65536 + 16 = 131088; any other location in these tests has to be shown
// without a name from this table.
constexpr StepName testSteps[] = {{ErrorLocation(2, 16), "trying a step"}};
constexpr std::span<const StepName> testStepTables[] = {testSteps};

TEST(Detail, TheNoteOfTheNumberReportedElseTheNumbersOwnWords)
{
    NameSteps(testStepTables);
    const uint32_t step = ErrorLocation(2, 16);
    struct Case {
        const char* name;
        std::function<void()> note;
        ErrorNumber reported;
        std::string detail;
    };
    // The long path is 10 characters over maxNotedPath and is expected cut to that length, with
    // "..." marking the cut.
    const Case cases[] = {
        {"a host failure", [] { NoteHostFailure(ErrorNumber {76}, 2, "/lib/cd1.lst"); },
         ErrorNumber {76}, "romlist: trying a step: /lib/cd1.lst: " + fileNotFound + "\n"},
        {"what was wrong",
         [] { NoteWhatWasWrong(ErrorNumber {75}, "/lib/cd1.lst", "a list that is a FIFO"); },
         ErrorNumber {75}, "romlist: trying a step: /lib/cd1.lst: a list that is a FIFO\n"},
        // A note left by a failure the run went on from is not this one's.
        {"a note of another number", [] { NoteHostFailure(ErrorNumber {75}, 13, "/old"); },
         ErrorNumber {62},
         "romlist: trying a step: romlist.cfg ended before this line began (its lines end with "
         "CR LF)\n"},
        {"a path longer than the storage",
         [] { NoteHostFailure(ErrorNumber {76}, 2, std::string(maxNotedPath + 10, 'a')); },
         ErrorNumber {76},
         "romlist: trying a step: " + std::string(maxNotedPath, 'a') + "...: " + fileNotFound
             + "\n"},
    };
    for (const Case& c : cases) {
        // Without this, a case could pass or fail on the note left by the one before.
        ForgetFailure();
        c.note();
        EXPECT_EQ(DetailOf([&] { FatalError(c.reported, step); }), c.detail) << c.name;
    }
    // The last case left a note, and the endings below expect none.
    ForgetFailure();
    // Module 2, position 32 is not in the table, so the bare number appears: 2 * 65536 + 32 =
    // 131104.
    EXPECT_EQ(DetailOf([] { FatalError(ErrorNumber::outOfMemory, ErrorLocation(2, 32)); }),
              "romlist: step 131104: memory ran out\n");
    // Location 0 reads as "starting" rather than as step 0.
    EXPECT_EQ(DetailOf([] { FatalError(ErrorNumber::outOfMemory, 0); }),
              "romlist: starting: memory ran out\n");
    // This ending is given no location, so the step name comes from currentStep, and the detail is
    // the caller's own text.
    EXPECT_EQ(DetailOf([] {
                  currentStep = ErrorLocation(2, 16);
                  EndRunWithDetail(1, "no count");
              }),
              "romlist: trying a step: no count\n");
}

// Printable ASCII is 0x20 to 0x7e: DEL and every control byte, and every
// byte from 0x80 up, reach a terminal only as text.
TEST(Detail, BytesOutsidePrintableAsciiAreEscaped)
{
    NameSteps(testStepTables);
    ForgetFailure();
    // Space and 0x7e are expected unchanged, while their neighbours 0x1f and 0x7f are escaped,
    // which pins both ends of the printable range.
    NoteHostFailure(ErrorNumber {76}, 2, std::string("/a\x1f \x7e\x7f\x80\xff/b", 10));
    EXPECT_EQ(DetailOf([] { FatalError(ErrorNumber {76}, ErrorLocation(2, 16)); }),
              "romlist: trying a step: /a\\x1f ~\\x7f\\x80\\xff/b: " + fileNotFound + "\n");
    ForgetFailure();
}

} // namespace
