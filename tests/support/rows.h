// For the end-to-end suites: the rows a run shows, as they arrive in the row
// log on standard error, built and taken apart.
#pragma once

#include <string>
#include <vector>

// The lines of a row log on standard error, without their line ends: the
// screen's rows, without the detail line that follows a report.
std::vector<std::string> LogRows(const std::string& err);

// The detail line "romlist: ..." after the report (or the invalid-count
// message) that ends the log, or "" when it has none.
std::string DetailLine(const std::string& err);

// Whether the row is a report "Error N at pgm-ctr: L", and its N and L.
bool ParseReport(const std::string& row, int& number, long& location);

// "Processing Offline CD # n" for n from first to last.
std::vector<std::string> ProgressRowRange(int first, int last);

// The rows of a whole run over cdCount CDs: every progress row, three empty
// rows and "Finished!".
std::vector<std::string> FinishedRows(int cdCount);
