// ReadConfiguration over whole romlist.cfg files. The outcome must be one of
// four: it returns with a CD count from 1 to 9999, or it ends the run with
// status 1 (an invalid count, its message on row 1 of the cleared screen),
// 62 (fewer than three lines) or 15 (a line too long). Which one, and the
// three values, follow from the lines cut here from the rules; the count's
// number comes from the number reader, which has a fuzz target of its own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/console.h"
#include "common/fatal.h"
#include "common/text.h"
#include "common/text_to_number.h"
#include "fuzz_support.h"
#include "platform/dos_file.h"
#include "run/config.h"

namespace {

// The first three lines, or the status of the end that comes before them.
struct FirstLines {
    std::vector<std::string_view> lines;
    int endStatus = 0;
};

FirstLines CutFirstLines(std::string_view contents)
{
    FirstLines cut;
    const std::string_view text = contents.substr(0, contents.find('\x1A'));
    std::size_t position = 0;
    while (cut.lines.size() < 3) {
        if (position >= text.size()) {
            cut.endStatus = static_cast<int>(ErrorNumber::inputPastEnd);
            return cut;
        }
        const std::size_t cr = text.find('\r', position);
        const std::size_t stop = cr == std::string_view::npos ? text.size() : cr;
        if (stop - position > maxTextLength) {
            cut.endStatus = static_cast<int>(ErrorNumber::textTooLong);
            return cut;
        }
        cut.lines.push_back(text.substr(position, stop - position));
        position = stop;
        if (cr != std::string_view::npos) {
            ++position;
            if (position < text.size() && text[position] == '\n')
                ++position;
        }
    }
    return cut;
}

// The line without the LF bytes at its two ends (it holds no CR).
std::string_view WithoutLineFeeds(std::string_view line)
{
    const std::size_t first = line.find_first_not_of('\n');
    if (first == std::string_view::npos)
        return {};
    return line.substr(first, line.find_last_not_of('\n') - first + 1);
}

bool EndsInLineBreak(const Text& text)
{
    return !text.empty()
        && (text.front() == '\n' || text.front() == '\r' || text.back() == '\n'
            || text.back() == '\r');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string_view contents(reinterpret_cast<const char*>(data), size);
    EnterPrivateDirectory();
    WriteBytes("romlist.cfg", std::string_view(reinterpret_cast<const char*>(data), size));

    const FirstLines cut = CutFirstLines(contents);
    int expectedStatus = cut.endStatus;
    int16_t expectedCount = 0;
    if (expectedStatus == 0) {
        StoreRoundedInt16(TextToNumber(cut.lines[2]), expectedCount);
        if (expectedCount < 1 || expectedCount > 9999)
            expectedStatus = exitInvalidConfiguration;
    }

    const RunEndCatcher catcher;
    baseDir = "unchanged";
    listDir = "unchanged";
    cdCount = 0;
    const int status = RunUntilEnd(ReadConfiguration);

    if (expectedStatus == 0) {
        FUZZ_CHECK(status == -1);
        FUZZ_CHECK(cdCount >= 1 && cdCount <= 9999);
        FUZZ_CHECK(cdCount == expectedCount);
        FUZZ_CHECK(!EndsInLineBreak(baseDir) && !EndsInLineBreak(listDir));
        FUZZ_CHECK(baseDir == WithoutLineFeeds(cut.lines[0]));
        FUZZ_CHECK(listDir == WithoutLineFeeds(cut.lines[1]));
    } else {
        FUZZ_CHECK(status == expectedStatus);
        // The values are set only once all three lines are read.
        if (status != exitInvalidConfiguration)
            FUZZ_CHECK(baseDir == "unchanged" && listDir == "unchanged" && cdCount == 0);
    }
    if (status == exitInvalidConfiguration) {
        FUZZ_CHECK(RowText(1) == "INVALID ROMLIST.CFG FILE!!!");
        for (int r = 2; r <= console.rows; ++r)
            FUZZ_CHECK(RowText(r).empty());
    }

    // Every end, and the return, closed the file: the first handle is free.
    Handle probe = noHandle;
    FUZZ_CHECK(DosOpen("romlist.cfg", Access::readOnly, FileUse::input, probe)
               == ErrorNumber::none);
    FUZZ_CHECK(probe == 5);
    DosClose(probe);
    pendingError = ErrorNumber::none;
    return 0;
}
