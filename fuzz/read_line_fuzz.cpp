// ReadLine over arbitrary file contents read in arbitrary blocks. The first
// two bytes of the input choose the record length (1 to 512), the rest is
// the file. Lines are read until the run ends, and each is compared with the
// cut made here from the rules: a CR ends a line and takes one LF behind it,
// Ctrl-Z ends the text. So no line holds a CR, the lines and their line ends
// account for every byte up to the end or the first Ctrl-Z, the reader
// stands behind each line end, and the run ends with 62 there, or with 15 at
// the first line longer than maxTextLength.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/fatal.h"
#include "common/text.h"
#include "fuzz_support.h"
#include "platform/dos_file.h"
#include "run/text_file.h"

namespace {

constexpr char fileName[] = "lines.txt";

struct ExpectedLine {
    std::string_view text;
    std::size_t end; // the offset behind its line end
};

struct Expected {
    std::vector<ExpectedLine> lines; // the lines read before the run ends
    int endStatus = static_cast<int>(ErrorNumber::inputPastEnd);
};

Expected CutLines(std::string_view contents)
{
    Expected expected;
    const std::string_view text = contents.substr(0, contents.find('\x1A'));
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t cr = text.find('\r', position);
        const std::size_t stop = cr == std::string_view::npos ? text.size() : cr;
        if (stop - position > maxTextLength) {
            expected.endStatus = static_cast<int>(ErrorNumber::textTooLong);
            return expected;
        }
        std::size_t end = stop;
        if (cr != std::string_view::npos) {
            ++end;
            if (end < text.size() && text[end] == '\n')
                ++end;
        }
        expected.lines.push_back({text.substr(position, stop - position), end});
        position = end;
    }
    return expected;
}

uint64_t Consumed(const InputFile& file)
{
    return file.bufferPosition + file.next;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const auto blockSize = static_cast<uint16_t>(1 + (data[0] | data[1] << 8) % 512);
    const std::string_view contents(reinterpret_cast<const char*>(data + 2), size - 2);
    EnterPrivateDirectory();
    WriteBytes(fileName, contents);
    const Expected expected = CutLines(contents);

    const RunEndCatcher catcher;
    InputFile file;
    std::size_t count = 0;
    const int status = RunUntilEnd([&] {
        OpenForInput(file, fileName, blockSize);
        FUZZ_CHECK(file.blockSize == blockSize);
        FUZZ_CHECK(Consumed(file) == 0);
        for (;;) {
            const Text line = ReadLine(file);
            FUZZ_CHECK(line.find('\r') == Text::npos);
            FUZZ_CHECK(count < expected.lines.size());
            FUZZ_CHECK(line == expected.lines[count].text);
            FUZZ_CHECK(Consumed(file) == expected.lines[count].end);
            FUZZ_CHECK(file.next <= file.bufferCount && file.bufferCount <= blockSize);
            ++count;
        }
    });
    FUZZ_CHECK(status == expected.endStatus);
    FUZZ_CHECK(count == expected.lines.size());

    // The end of the run closed the file: the first handle is free again.
    Handle probe = noHandle;
    FUZZ_CHECK(DosOpen(fileName, Access::readOnly, FileUse::input, probe) == ErrorNumber::none);
    FUZZ_CHECK(probe == 5);
    DosClose(probe);
    return 0;
}
