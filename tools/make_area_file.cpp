// make_area_file: writes an area file (4096-byte records) whose records carry
// the offlineCd values asked for. Used for the example library, the tests
// and the benchmarks.
//
//   make_area_file FILE [--fill BYTE] [--tail BYTES] ITEM...
//   make_area_file --help
//
// ITEM is one of
//   V          one record with offlineCd V (-32768..32767, the signed 16-bit field)
//   V*K        K records with offlineCd V
//   cycle:N*K  K records whose offlineCds run 1, 2, ..., N, 1, 2, ...
// --fill BYTE  every other byte of a record (default 0)
// --tail B    B bytes of a partial record after the last whole one
//
// Numbers are decimal: 010 is ten. Every argument is checked before FILE is
// opened, so a usage error (status 2) leaves any file as it was; a failed
// write ends with status 1.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr std::size_t recordLength = 4096;
constexpr std::size_t offlineCdOffset = 1272;

constexpr const char* usageText
    = "usage: make_area_file FILE [--fill BYTE] [--tail BYTES] ITEM...\n"
      "       make_area_file --help\n"
      "Writes FILE as an area file of 4096-byte records, one or more per ITEM:\n"
      "  V          one record with offlineCd V (-32768..32767)\n"
      "  V*K        K records with offlineCd V\n"
      "  cycle:N*K  K records whose offlineCds run 1, 2, ..., N, 1, 2, ... (N 1..32767)\n"
      "  --fill BYTE  every other byte of a record (0..255, default 0)\n"
      "  --tail B     B bytes (0..4095) of a partial record after the last one\n"
      "Numbers are decimal. A usage error (status 2) leaves FILE untouched.\n";

[[noreturn]] void Usage(const std::string& problem)
{
    std::fprintf(stderr, "make_area_file: %s\n%s", problem.c_str(), usageText);
    std::exit(2);
}

[[noreturn]] void WriteFailed(const char* file)
{
    std::perror(file);
    std::exit(1);
}

// Decimal only: a leading zero must not turn a CD number into octal.
long ParseNumber(const std::string& text, long low, long high)
{
    std::size_t i = text.size() > 1 && text[0] == '-' ? 1 : 0;
    if (i == text.size())
        Usage("bad number: '" + text + "'");
    long magnitude = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            Usage("bad number: '" + text + "'");
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > high - low + 1)
            Usage("number out of range: " + text);
    }
    long value = text[0] == '-' ? -magnitude : magnitude;
    if (value < low || value > high)
        Usage("number out of range: " + text);
    return value;
}

struct Item {
    long offlineCd = 0; // for a cycle: the number of CDs
    long count = 1;
    bool cycle = false;
};

Item ParseItem(const std::string& text)
{
    Item item;
    std::size_t star = text.find('*');
    if (star != std::string::npos)
        item.count = ParseNumber(text.substr(star + 1), 0, 1L << 30);
    std::string value = text.substr(0, star);
    item.cycle = value.rfind("cycle:", 0) == 0;
    if (item.cycle)
        item.offlineCd = ParseNumber(value.substr(6), 1, 32767);
    else
        item.offlineCd = ParseNumber(value, -32768, 32767);
    return item;
}

struct Writer {
    const char* name;
    std::FILE* file;
    std::vector<uint8_t> record;
};

void WriteRecord(Writer& writer, long offlineCd)
{
    auto value = static_cast<uint16_t>(offlineCd);
    writer.record[offlineCdOffset] = static_cast<uint8_t>(value & 0xFF);
    writer.record[offlineCdOffset + 1] = static_cast<uint8_t>(value >> 8);
    if (std::fwrite(writer.record.data(), 1, recordLength, writer.file) != recordLength)
        WriteFailed(writer.name);
}

} // namespace

// NOLINTNEXTLINE(readability-function-cognitive-complexity): one flat branch per option
int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::fputs(usageText, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (argc < 2)
        Usage("no file named");
    std::string fileName = argv[1];
    if (fileName.empty() || fileName[0] == '-')
        Usage("the first argument is the file to write ('./" + fileName
              + "' for a name that starts with '-')");

    std::vector<Item> items;
    int fill = 0;
    long tail = 0;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--fill" || arg == "--tail") {
            if (i + 1 == argc)
                Usage(arg + " needs a number");
            if (arg == "--fill")
                fill = static_cast<int>(ParseNumber(argv[++i], 0, 255));
            else
                tail = ParseNumber(argv[++i], 0, recordLength - 1);
        } else if (arg.rfind('-', 0) == 0 && arg.size() > 1 && (arg[1] < '0' || arg[1] > '9')) {
            Usage("unknown option: " + arg);
        } else {
            items.push_back(ParseItem(arg));
        }
    }
    if (items.empty())
        Usage("no ITEM given (an empty area file: make_area_file FILE 0*0)");

    Writer writer {argv[1], std::fopen(argv[1], "wb"),
                   std::vector<uint8_t>(recordLength, static_cast<uint8_t>(fill))};
    if (writer.file == nullptr)
        WriteFailed(argv[1]);
    for (const Item& item : items) {
        for (long j = 0; j < item.count; ++j)
            WriteRecord(writer, item.cycle ? j % item.offlineCd + 1 : item.offlineCd);
    }
    std::vector<uint8_t> partial(static_cast<std::size_t>(tail), static_cast<uint8_t>(fill));
    if ((!partial.empty()
         && std::fwrite(partial.data(), 1, partial.size(), writer.file) != partial.size())
        || std::fclose(writer.file) != 0)
        WriteFailed(argv[1]);
    return 0;
}
