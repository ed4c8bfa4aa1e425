/*
 * Splits a run's standard error into rows and builds the rows to compare them with. LogRows and
 * DetailLine share the test EndsInDetail, so the last line is returned by DetailLine exactly when
 * LogRows drops it. ParseReport serves that test as well as callers who need the number and the
 * location.
 */
#include "rows.h"

#include <cstddef>

namespace {

// The digits at text[at...], at least one and no leading zero; at moves past them.
bool TakeNumber(const std::string& text, std::size_t& at, long& value)
{
    std::size_t start = at;
    value = 0;
    // At most nine digits are taken, so the value fits a 32-bit integer; a tenth stays in the text
    // and fails the caller's next comparison.
    while (at < text.size() && at - start < 9 && text[at] >= '0' && text[at] <= '9')
        value = value * 10 + (text[at++] - '0');
    // "0" passes, while "07" and an empty run of digits do not.
    return at > start && (text[start] != '0' || at == start + 1);
}

} // namespace

namespace {

std::vector<std::string> AllLines(const std::string& err)
{
    std::vector<std::string> rows;
    std::string row;
    for (char c : err) {
        if (c == '\n') {
            rows.push_back(row);
            row.clear();
        } else {
            row += c;
        }
    }
    // A last line without a newline still counts, and a closing newline adds no empty row.
    if (!row.empty())
        rows.push_back(row);
    return rows;
}

// Whether the last of the lines is the detail line that follows a report
// or the invalid-count message.
bool EndsInDetail(const std::vector<std::string>& lines)
{
    // The prefix alone is not enough: the line before must be a report or the invalid-count
    // message, or the line stays a log row.
    if (lines.size() < 2 || !lines.back().starts_with("romlist: "))
        return false;
    const std::string& before = lines[lines.size() - 2];
    int number = 0;
    long location = 0;
    return before == "INVALID ROMLIST.CFG FILE!!!" || before.starts_with("Error ")
        || ParseReport(before, number, location);
}

} // namespace

std::vector<std::string> LogRows(const std::string& err)
{
    std::vector<std::string> rows = AllLines(err);
    if (EndsInDetail(rows))
        rows.pop_back();
    return rows;
}

std::string DetailLine(const std::string& err)
{
    const std::vector<std::string> lines = AllLines(err);
    return EndsInDetail(lines) ? lines.back() : std::string();
}

bool ParseReport(const std::string& row, int& number, long& location)
{
    const std::string error = "Error ", at = " at pgm-ctr: ";
    std::size_t next = error.size();
    long value = 0;
    if (!row.starts_with(error) || !TakeNumber(row, next, value)
        || row.compare(next, at.size(), at) != 0)
        return false;
    number = static_cast<int>(value);
    next += at.size();
    // Nothing may follow the location. "Error 53 at pgm-ctr: 65540" gives 53 and 65540; on a false
    // result the outputs may already have been changed.
    return TakeNumber(row, next, location) && next == row.size();
}

std::vector<std::string> ProgressRowRange(int first, int last)
{
    std::vector<std::string> rows;
    for (int cd = first; cd <= last; ++cd)
        rows.push_back("Processing Offline CD # " + std::to_string(cd));
    return rows;
}

std::vector<std::string> FinishedRows(int cdCount)
{
    std::vector<std::string> rows = ProgressRowRange(1, cdCount);
    // For two CDs this makes six rows: two of progress, three empty ones and "Finished!".
    rows.insert(rows.end(), {"", "", "", "Finished!"});
    return rows;
}
