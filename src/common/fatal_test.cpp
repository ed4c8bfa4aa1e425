#include "common/fatal.h"

#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace {

// The DOS codes by what they mean, each row the error number they share.
struct MeaningRow {
    const char* meaning;
    std::vector<int> codes;
    int number;
};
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
    pendingError = ErrorNumber::none;
    SetPendingError(ErrorNumber {6});
    SetPendingError(ErrorNumber {11});
    EXPECT_EQ(pendingError, ErrorNumber {6});
    EXPECT_EQ(TakePendingError(), ErrorNumber {6});
    EXPECT_EQ(TakePendingError(), ErrorNumber::none);
}

TEST(ErrorLocation, ModuleTimes65536PlusPosition)
{
    EXPECT_EQ(ErrorLocation(1, 100), 65636u);
    EXPECT_EQ(ErrorLocation(0, 16), 16u);
}

} // namespace
