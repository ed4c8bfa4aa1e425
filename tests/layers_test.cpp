// The layers of src/ point one way: run -> area -> common -> platform. A
// product file may include its own layer's headers and those below it, never
// one above, and the files of a layer call no circle among themselves
// (CONTRIBUTING.md, "Layout"). Only the host parts of the platform layer
// (src/platform/posix/, src/platform/windows/) know their host: no other
// product file includes a host's header (<unistd.h>, <windows.h>) or a host
// part's, and neither host part includes the other's. Unit tests and test
// helpers may include any layer and are not looked at.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

// From the top down; a layer may include itself and what follows it.
const std::vector<std::string> layers {"run", "area", "common", "platform"};

int Rank(const std::string& layer)
{
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (layers[i] == layer)
            return static_cast<int>(i);
    }
    return -1;
}

bool IsTestFile(const std::string& name)
{
    return name.ends_with("_test.cpp");
}

// The includes of the text of one form: quoted ("common/fatal.h", open
// '"') or angled (<unistd.h>, open '<').
std::vector<std::string> IncludesOf(const std::string& text, char open)
{
    const char close = open == '<' ? '>' : '"';
    std::vector<std::string> targets;
    std::istringstream lines(text);
    std::string line;
    const std::string directive = std::string("#include ") + open;
    while (std::getline(lines, line)) {
        if (line.rfind(directive, 0) == 0)
            targets.push_back(line.substr(directive.size(),
                                          line.find(close, directive.size()) - directive.size()));
    }
    return targets;
}

std::vector<std::string> Includes(const std::string& text)
{
    return IncludesOf(text, '"');
}

// The hosts that the platform layer has a part for, each in its folder.
const std::vector<std::string> hosts {"posix", "windows"};

// The host whose part the product file is ("platform/posix/dos_file.cpp":
// "posix"), or "" for a file that must not know its host.
std::string HostOf(const std::string& path)
{
    for (const std::string& host : hosts) {
        if (path.starts_with("platform/" + host + "/"))
            return host;
    }
    return "";
}

// The includes of a file that would let it know its host, when it is not
// that host's part: a header that is not the C++ standard library's (those
// have no ".h" and no folder), or a header of a host part. A host part may
// include its host's headers and its own part's, never another host's part.
std::vector<std::string> HostIncludes(const std::string& file, const std::string& text)
{
    const std::string host = HostOf(file);
    std::vector<std::string> wrong;
    if (host.empty()) {
        for (const std::string& target : IncludesOf(text, '<')) {
            if (target.find('.') != std::string::npos || target.find('/') != std::string::npos)
                wrong.push_back(file + ": <" + target + ">");
        }
    }
    for (const std::string& target : Includes(text)) {
        const std::string targetHost = HostOf(target);
        if (!targetHost.empty() && targetHost != host)
            wrong.push_back(file + ": " + target);
    }
    return wrong;
}

// The includes of the text, a file of the layer, that point up a layer or
// out of src/: one line each, "file: the include".
std::vector<std::string> WrongIncludes(const std::string& layer, const std::string& file,
                                       const std::string& text)
{
    std::vector<std::string> wrong;
    for (const std::string& target : Includes(text)) {
        const std::size_t slash = target.find('/');
        const int rank = slash == std::string::npos ? -1 : Rank(target.substr(0, slash));
        if (rank < Rank(layer))
            wrong.push_back(file + ": " + target);
    }
    return wrong;
}

// A file of src/ and its header are one unit ("common/fatal" for fatal.h and
// fatal.cpp): what either includes, the unit calls.
using UnitGraph = std::map<std::string, std::set<std::string>>;

// A host part's file is one unit with the header it implements
// ("platform/posix/display.cpp" with "platform/display.h").
std::string UnitOf(const std::string& path)
{
    std::string unit = path.substr(0, path.rfind('.'));
    for (const std::string& host : hosts) {
        if (unit.starts_with("platform/" + host + "/"))
            unit.erase(std::string("platform/").size(), host.size() + 1);
    }
    return unit;
}

// Every circle of units, each once, as "a -> b -> a" from its least unit.
std::vector<std::string> Circles(const UnitGraph& graph)
{
    std::set<std::string> found;
    std::vector<std::string> path;
    // Depth first from every unit, only through units greater than the
    // start, so that each circle is met from its least unit alone.
    auto walk = [&](auto& self, const std::string& start, const std::string& unit) -> void {
        path.push_back(unit);
        const auto calls = graph.find(unit);
        if (calls != graph.end()) {
            for (const std::string& next : calls->second) {
                if (next == start) {
                    std::string circle;
                    for (const std::string& step : path)
                        circle += step + " -> ";
                    found.insert(circle + start);
                } else if (next > start
                           && std::find(path.begin(), path.end(), next) == path.end()) {
                    self(self, start, next);
                }
            }
        }
        path.pop_back();
    };
    for (const auto& [unit, calls] : graph)
        walk(walk, unit, unit);
    return {found.begin(), found.end()};
}

TEST(Layers, TheCircleRuleFindsEachCircleOnce)
{
    const UnitGraph graph {
        {"common/console", {"common/fatal", "common/number_to_text"}},
        {"common/fatal", {"common/console", "common/text"}},
        {"common/text", {"common/fatal"}},
        {"common/number_to_text", {}},
        {"platform/display", {"platform/display"}},
    };
    EXPECT_EQ(Circles(graph),
              (std::vector<std::string> {
                  "common/console -> common/fatal -> common/console",
                  "common/fatal -> common/text -> common/fatal",
                  "platform/display -> platform/display",
              }));
    EXPECT_EQ(Circles({{"a", {"b"}}, {"b", {"c"}}, {"c", {"a"}}}),
              std::vector<std::string> {"a -> b -> c -> a"});
    EXPECT_EQ(Circles({{"a", {"b", "c"}}, {"b", {"c"}}, {"c", {}}}), std::vector<std::string> {});
}

TEST(Layers, TheRuleCatchesAnIncludeUpALayerOrOutOfTheTree)
{
    const std::string text = "#include <string>\n"
                             "#include \"platform/dos_file.h\"\n"
                             "#include \"common/fatal.h\"\n"
                             "#include \"run/config.h\"\n"
                             "#include \"../outside/x.h\"\n";
    EXPECT_EQ(WrongIncludes("run", "f", text), std::vector<std::string> {"f: ../outside/x.h"});
    EXPECT_EQ(WrongIncludes("common", "f", text),
              (std::vector<std::string> {"f: run/config.h", "f: ../outside/x.h"}));
    EXPECT_EQ(
        WrongIncludes("platform", "f", text),
        (std::vector<std::string> {"f: common/fatal.h", "f: run/config.h", "f: ../outside/x.h"}));
}

// The host's calls that a host part makes only through its table of host
// calls (platform/posix/host_calls.h), so that tests can hand each any
// answer; the table's own file makes them.
const std::map<std::string, std::vector<std::string>> tableCalls {
    {"posix",
     {"open",        "openat",   "creat",     "stat",      "lstat",       "fstat",
      "fstatat",     "opendir",  "fdopendir", "readdir",   "closedir",    "pread",
      "pwrite",      "read",     "write",     "readv",     "writev",      "lseek",
      "ftruncate",   "truncate", "unlink",    "unlinkat",  "rename",      "link",
      "symlink",     "mkdir",    "close",     "dup",       "dup2",        "fcntl",
      "ioctl",       "flock",    "fsync",     "poll",      "select",      "clock_gettime",
      "nanosleep",   "usleep",   "sleep",     "tcgetattr", "tcsetattr",   "tcflush",
      "tcgetpgrp",   "getpgrp",  "sigaction", "signal",    "sigprocmask", "pthread_sigmask",
      "sigaltstack", "raise",    "kill",      "syscall"}},
    {"windows",
     {"CreateFileW",
      "CreateFileA",
      "ReadFile",
      "WriteFile",
      "CloseHandle",
      "DeleteFileW",
      "SetEndOfFile",
      "SetFilePointerEx",
      "GetFileInformationByHandle",
      "GetFileAttributesW",
      "GetFileType",
      "WriteConsoleOutputW",
      "ReadConsoleOutputW",
      "GetConsoleScreenBufferInfo",
      "SetConsoleMode",
      "GetConsoleMode",
      "SetConsoleCtrlHandler",
      "GetStdHandle",
      "SetConsoleCursorInfo",
      "SetConsoleCursorPosition",
      "SetConsoleTextAttribute",
      "Sleep",
      "WaitForSingleObject"}},
};

// The text without its comments and the contents of its string and
// character literals, so that only code is looked at.
std::string CodeOnly(const std::string& text)
{
    std::string code;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "//") == 0) {
            i = text.find('\n', i);
            if (i == std::string::npos)
                break;
        } else if (text.compare(i, 2, "/*") == 0) {
            i = text.find("*/", i);
            if (i == std::string::npos)
                break;
            ++i;
            continue;
        } else if (text[i] == '"' || text[i] == '\'') {
            const char quote = text[i];
            for (++i; i < text.size() && text[i] != quote; ++i) {
                if (text[i] == '\\')
                    ++i;
            }
            code += "\"\"";
            continue;
        }
        code += text[i];
    }
    return code;
}

bool IsNamePart(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Whether the name found at code[at] is called there: alone or behind "::"
// or "std::", followed by "(". A member's call (host.open(...)) goes through
// the table.
bool IsCallOf(const std::string& code, std::size_t at, const std::string& name)
{
    std::size_t before = at;
    if (before >= 2 && code.compare(before - 2, 2, "::") == 0)
        before -= 2;
    if (before >= 3 && code.compare(before - 3, 3, "std") == 0)
        before -= 3;
    if (before > 0 && (IsNamePart(code[before - 1]) || code[before - 1] == '.'))
        return false;
    std::size_t after = at + name.size();
    if (after < code.size() && IsNamePart(code[after]))
        return false;
    after = code.find_first_not_of(' ', after);
    return after != std::string::npos && code[after] == '(';
}

// The calls in the code of a host part's file that go around its table.
std::vector<std::string> CallsAroundTheTable(const std::string& file, const std::string& text)
{
    const auto calls = tableCalls.find(HostOf(file));
    if (calls == tableCalls.end() || file.ends_with("/host_calls.cpp"))
        return {};
    const std::string code = CodeOnly(text);
    std::vector<std::string> wrong;
    for (const std::string& name : calls->second) {
        for (std::size_t at = code.find(name); at != std::string::npos;
             at = code.find(name, at + 1)) {
            if (IsCallOf(code, at, name))
                wrong.push_back(file + ": " + name);
        }
    }
    return wrong;
}

TEST(Layers, TheTableRuleCatchesAHostCallMadeAroundIt)
{
    const std::string text = "// open(2) is made below\n"
                             "int fd = open(path, flags);\n"
                             "const char* s = \"close(fd)\";\n"
                             "host.write(fd, b, n);\n"
                             "::unlink(p); std::signal(SIGPIPE, SIG_IGN);\n"
                             "int HostClose(int fd); DosRead(h); struct stat info;\n";
    EXPECT_EQ(CallsAroundTheTable("platform/posix/dos_file.cpp", text),
              (std::vector<std::string> {"platform/posix/dos_file.cpp: open",
                                         "platform/posix/dos_file.cpp: unlink",
                                         "platform/posix/dos_file.cpp: signal"}));
    EXPECT_EQ(CallsAroundTheTable("platform/posix/host_calls.cpp", text),
              std::vector<std::string> {});
    EXPECT_EQ(CallsAroundTheTable("platform/windows/dos_file.cpp", "HANDLE h = CreateFileW(n);"),
              std::vector<std::string> {"platform/windows/dos_file.cpp: CreateFileW"});
}

TEST(Layers, TheHostRuleCatchesAHostHeaderOutsideItsPart)
{
    const std::string text = "#include <string>\n"
                             "#include <cstdio>\n"
                             "#include <unistd.h>\n"
                             "#include <sys/stat.h>\n"
                             "#include \"platform/dos_file.h\"\n"
                             "#include \"platform/posix/host_calls.h\"\n"
                             "#include \"platform/windows/host_calls.h\"\n";
    EXPECT_EQ(
        HostIncludes("common/fatal.cpp", text),
        (std::vector<std::string> {"common/fatal.cpp: <unistd.h>", "common/fatal.cpp: <sys/stat.h>",
                                   "common/fatal.cpp: platform/posix/host_calls.h",
                                   "common/fatal.cpp: platform/windows/host_calls.h"}));
    EXPECT_EQ(HostIncludes("platform/cp437.cpp", text).size(), 4U);
    EXPECT_EQ(
        HostIncludes("platform/posix/dos_file.cpp", text),
        std::vector<std::string> {"platform/posix/dos_file.cpp: platform/windows/host_calls.h"});
    EXPECT_EQ(
        HostIncludes("platform/windows/dos_file.cpp", text),
        std::vector<std::string> {"platform/windows/dos_file.cpp: platform/posix/host_calls.h"});
}

// The .h and .cpp files of src/ but the unit tests, the host parts' among
// them.
struct ProductFile {
    std::string layer; // the folder under src/: "common"
    std::string path;  // "common/fatal.cpp", "platform/posix/dos_file.cpp"
    std::string text;
};

std::vector<ProductFile> ProductFiles()
{
    const std::filesystem::path src = std::filesystem::path(ROMLIST_SOURCE_DIR) / "src";
    std::vector<ProductFile> files;
    for (const auto& folder : std::filesystem::directory_iterator(src)) {
        const std::string layer = folder.path().filename();
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
            const std::string name = entry.path().filename();
            const std::string extension = entry.path().extension();
            if ((extension == ".h" || extension == ".cpp") && !IsTestFile(name))
                files.push_back({layer,
                                 std::filesystem::relative(entry.path(), src).generic_string(),
                                 ReadBytes(entry.path())});
        }
    }
    return files;
}

TEST(Layers, OnlyAHostPartKnowsItsHostAndItCallsItThroughItsTable)
{
    const std::vector<ProductFile> files = ProductFiles();
    std::vector<std::string> wrong;
    bool hostPartSeen = false;
    for (const ProductFile& file : files) {
        hostPartSeen = hostPartSeen || !HostOf(file.path).empty();
        for (const std::string& include : HostIncludes(file.path, file.text))
            wrong.push_back(include);
        for (const std::string& call : CallsAroundTheTable(file.path, file.text))
            wrong.push_back(call);
    }
    EXPECT_TRUE(hostPartSeen) << "no host part found under src/platform/";
    EXPECT_EQ(wrong, std::vector<std::string> {});
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(ROMLIST_SOURCE_DIR) / "src" / "platform")) {
        if (entry.is_directory()) {
            EXPECT_NE(std::find(hosts.begin(), hosts.end(), entry.path().filename()), hosts.end())
                << "a folder of src/platform/ that is no host's part: " << entry.path();
        }
    }
}

TEST(Layers, NoProductFileIncludesUpALayer)
{
    const std::vector<ProductFile> files = ProductFiles();
    EXPECT_FALSE(files.empty()) << "no source found under " << ROMLIST_SOURCE_DIR << "/src";
    std::vector<std::string> wrong;
    for (const ProductFile& file : files) {
        ASSERT_GE(Rank(file.layer), 0) << "a folder of src/ that is no layer: " << file.layer;
        for (const std::string& include : WrongIncludes(file.layer, file.path, file.text))
            wrong.push_back(include);
    }
    EXPECT_EQ(wrong, std::vector<std::string> {});
}

TEST(Layers, NoProductFilesCallEachOtherInACircle)
{
    UnitGraph graph;
    for (const ProductFile& file : ProductFiles()) {
        const std::string unit = UnitOf(file.path);
        std::set<std::string>& calls = graph[unit];
        for (const std::string& target : Includes(file.text)) {
            if (UnitOf(target) != unit)
                calls.insert(UnitOf(target));
        }
    }
    EXPECT_GT(graph.size(), 1U) << "no source found under " << ROMLIST_SOURCE_DIR << "/src";
    EXPECT_EQ(Circles(graph), std::vector<std::string> {});
}

} // namespace
