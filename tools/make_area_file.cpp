// make_area_file: writes an area file (4096-byte records) whose records carry
// the offlineCd values asked for. Used for the example library, the tests
// and the benchmarks.
//
//   make_area_file FILE [--fill BYTE] [--tail BYTES] ITEM...
//
// ITEM is one of
//   V          one record with offlineCd V (-32768..65535; stored as 16 bits)
//   V*K        K records with offlineCd V
//   cycle:N*K  K records whose offlineCds run 1, 2, ..., N, 1, 2, ...
// --fill BYTE  every other byte of a record (default 0)
// --tail B    B bytes of a partial record after the last whole one

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t recordLength = 4096;
constexpr std::size_t offlineCdOffset = 1272;

[[noreturn]] void Usage(const char* problem)
{
    std::fprintf(stderr, "make_area_file: %s\n", problem);
    std::fprintf(stderr,
                 "usage: make_area_file FILE [--fill BYTE] [--tail BYTES] ITEM...\n"
                 "  ITEM: V | V*K | cycle:N*K\n");
    std::exit(2);
}

long ParseNumber(const std::string& text, long low, long high)
{
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || value < low || value > high)
        Usage(("bad number: " + text).c_str());
    return value;
}

struct Writer {
    std::FILE* file;
    std::vector<uint8_t> record;
};

void WriteRecord(Writer& writer, long offlineCd)
{
    auto value = static_cast<uint16_t>(offlineCd);
    writer.record[offlineCdOffset] = static_cast<uint8_t>(value & 0xFF);
    writer.record[offlineCdOffset + 1] = static_cast<uint8_t>(value >> 8);
    if (std::fwrite(writer.record.data(), 1, recordLength, writer.file) != recordLength)
        Usage("write failed");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        Usage("no file named");
    std::vector<std::string> items;
    int fill = 0;
    long tail = 0;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "--fill" || arg == "--tail") && i + 1 < argc) {
            if (arg == "--fill")
                fill = static_cast<int>(ParseNumber(argv[++i], 0, 255));
            else
                tail = ParseNumber(argv[++i], 0, recordLength - 1);
        } else {
            items.push_back(arg);
        }
    }

    Writer writer {std::fopen(argv[1], "wb"),
                   std::vector<uint8_t>(recordLength, static_cast<uint8_t>(fill))};
    if (writer.file == nullptr)
        Usage("cannot create the file");
    for (const std::string& item : items) {
        std::size_t star = item.find('*');
        long count
            = star == std::string::npos ? 1 : ParseNumber(item.substr(star + 1), 0, 1L << 30);
        std::string value = item.substr(0, star);
        if (value.rfind("cycle:", 0) == 0) {
            long cds = ParseNumber(value.substr(6), 1, 65535);
            for (long j = 0; j < count; ++j)
                WriteRecord(writer, j % cds + 1);
        } else {
            long offlineCd = ParseNumber(value, -32768, 65535);
            for (long j = 0; j < count; ++j)
                WriteRecord(writer, offlineCd);
        }
    }
    std::vector<uint8_t> partial(static_cast<std::size_t>(tail), static_cast<uint8_t>(fill));
    if (std::fwrite(partial.data(), 1, partial.size(), writer.file) != partial.size()
        || std::fclose(writer.file) != 0)
        Usage("write failed");
    return 0;
}
