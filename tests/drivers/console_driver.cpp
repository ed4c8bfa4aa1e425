// console_driver: runs a scripted series of console operations, for the
// end-to-end suites. It starts and ends like romlist (StartProcess,
// HandEndsToConsole, OpenConsole, ... EndRun), so the terminal, the row
// log, the break key and the ends of a run behave as in romlist.
//
// Items, one per argument, or one per line of standard input when there is
// no argument:
//   clear              ClearScreen
//   text:BYTES         PrintText; BYTES may hold \xNN and \\ escapes
//   raw:BYTES          WriteCharacters (no fit rule, no break check)
//   number:N           PrintNumber(N), N a 16-bit integer
//   newline            PrintNewline
//   pending:N          SetPendingError(N)
//   step:L             currentStep = L
//   fatal:N:L          FatalError(N, L)
//   raise:SIG          raise(SIG), SIG a signal's name without SIG (INT, TSTP, ...)
//   wait:FILE          pause until FILE exists or the break key is pressed
//   pause:FILE         pause until FILE exists, whatever the break key
//   dump:FILE          write the grid to FILE (see Dump)
//   end                EndRun(0)
// After the last item the run ends with EndRun(0). A malformed item is
// refused (status 2) before the console opens.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/console.h"
#include "common/fatal.h"
#include "common/print_ends.h"
#include "platform/cp437.h"
#include "platform/process.h"

namespace {

enum class Op {
    clear,
    text,
    raw,
    number,
    newline,
    pending,
    step,
    fatal,
    raise,
    wait,
    pause,
    dump,
    end
};

struct Item {
    Op op;
    std::string bytes; // text, raw, wait, pause, dump
    long first = 0;    // number, pending, step, fatal's number, raise's signal
    long second = 0;   // fatal's location
};

bool Unescape(const std::string& in, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            out.push_back(in[i]);
            continue;
        }
        if (i + 1 < in.size() && in[i + 1] == '\\') {
            out.push_back('\\');
            ++i;
        } else if (i + 3 < in.size() && in[i + 1] == 'x') {
            char hex[3] = {in[i + 2], in[i + 3], 0};
            char* end = nullptr;
            long value = std::strtol(hex, &end, 16);
            if (end != hex + 2)
                return false;
            out.push_back(static_cast<char>(value));
            i += 3;
        } else {
            return false;
        }
    }
    return true;
}

bool ParseLong(const std::string& text, long low, long high, long& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0' && value >= low && value <= high;
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): one flat branch per item kind
bool Parse(const std::string& arg, Item& item)
{
    auto colon = arg.find(':');
    std::string name = arg.substr(0, colon);
    std::string rest = colon == std::string::npos ? "" : arg.substr(colon + 1);
    bool hasArgument = colon != std::string::npos;
    if (name == "clear" && !hasArgument) {
        item.op = Op::clear;
    } else if (name == "newline" && !hasArgument) {
        item.op = Op::newline;
    } else if (name == "end" && !hasArgument) {
        item.op = Op::end;
    } else if (name == "text" || name == "raw") {
        item.op = name == "text" ? Op::text : Op::raw;
        return hasArgument && Unescape(rest, item.bytes);
    } else if (name == "wait" || name == "pause" || name == "dump") {
        item.op = name == "wait" ? Op::wait : name == "pause" ? Op::pause : Op::dump;
        item.bytes = rest;
        return !rest.empty();
    } else if (name == "number") {
        item.op = Op::number;
        return ParseLong(rest, -32768, 32767, item.first);
    } else if (name == "pending") {
        item.op = Op::pending;
        return ParseLong(rest, 1, 255, item.first);
    } else if (name == "step") {
        item.op = Op::step;
        return ParseLong(rest, 0, 0x7FFFFFFF, item.first);
    } else if (name == "fatal") {
        item.op = Op::fatal;
        auto second = rest.find(':');
        return second != std::string::npos && ParseLong(rest.substr(0, second), 1, 255, item.first)
            && ParseLong(rest.substr(second + 1), 0, 0x7FFFFFFF, item.second);
    } else if (name == "raise") {
        item.op = Op::raise;
        for (int signal = 1; signal < NSIG && item.first == 0; ++signal) {
            const char* abbreviation = sigabbrev_np(signal);
            if (abbreviation != nullptr && rest == abbreviation)
                item.first = signal;
        }
        return item.first != 0;
    } else {
        return false;
    }
    return true;
}

void Wait(const std::string& path, bool untilBreak)
{
    struct stat st;
    while (!(untilBreak && breakFlag != 0) && stat(path.c_str(), &st) != 0) {
        timespec pause {0, 5'000'000};
        nanosleep(&pause, nullptr);
    }
}

// The dump: a line "rows H columns W cursor R C wrap 0|1", then the H rows of
// the grid, each as its W glyphs in UTF-8 (nothing trimmed) and a line feed.
void Dump(const std::string& path)
{
    std::string out = "rows " + std::to_string(console.rows) + " columns "
        + std::to_string(console.columns) + " cursor " + std::to_string(console.row) + " "
        + std::to_string(console.column) + " wrap " + (console.wrapPending ? "1" : "0") + "\n";
    for (int r = 1; r <= console.rows; ++r) {
        for (int c = 1; c <= console.columns; ++c)
            out += Cp437Glyph(CharacterAt(r, c));
        out += '\n';
    }
    // Written whole under a temporary name, so that a test that waits for the
    // file never reads half of it.
    std::string temporary = path + ".part";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    std::string_view rest = out;
    while (!rest.empty()) {
        ssize_t n = write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    close(fd);
    rename(temporary.c_str(), path.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::string line;
        while (std::getline(std::cin, line))
            args.push_back(line);
    }
    std::vector<Item> items;
    for (const auto& arg : args) {
        Item item {};
        if (!Parse(arg, item)) {
            std::cerr << "console_driver: bad item: " << arg << "\n";
            return 2;
        }
        items.push_back(item);
    }

    StartProcess();
    HandEndsToConsole();
    OpenConsole();
    for (const auto& item : items) {
        switch (item.op) {
        case Op::clear:
            ClearScreen();
            break;
        case Op::text:
            PrintText(item.bytes);
            break;
        case Op::raw:
            WriteCharacters(item.bytes);
            break;
        case Op::number:
            PrintNumber(static_cast<int16_t>(item.first));
            break;
        case Op::newline:
            PrintNewline();
            break;
        case Op::pending:
            SetPendingError(static_cast<ErrorNumber>(item.first));
            break;
        case Op::step:
            currentStep = static_cast<uint32_t>(item.first);
            break;
        case Op::fatal:
            FatalError(static_cast<ErrorNumber>(item.first), static_cast<uint32_t>(item.second));
        case Op::raise:
            raise(static_cast<int>(item.first));
            break;
        case Op::wait:
            Wait(item.bytes, true);
            break;
        case Op::pause:
            Wait(item.bytes, false);
            break;
        case Op::dump:
            Dump(item.bytes);
            break;
        case Op::end:
            EndRun(0);
        }
    }
    EndRun(0);
}
