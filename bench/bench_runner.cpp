// bench_runner: times whole runs of romlist on synthetic libraries, side by
// side with the floor (the host calls of the required access pattern and
// nothing else) and the one-pass limit, and prints one table with the
// targets checked. Started by bench/run; see bench/README.md for what the
// figures mean.
//
//   bench_runner [--runs N] [--cases LETTERS] [--count auto|perf|strace|none]
//                [--romlist PATH] [--windows DIR] [--keep]
//
// --runs N     timed runs of every program per case after the warm-up (at
//              least 5; the start-up case takes six times as many)
// --cases      which of the cases a b c d e to run (default: all)
// --count      how host calls are counted (default auto: perf if it can
//              count system calls here, else strace, else not at all)
// --romlist    another romlist binary to measure (a build with other flags)
// --windows    the Windows pair under Wine instead: DIR/bench/floor.exe
//              against DIR/romlist.exe (DIR a Windows build, build-windows),
//              on cases of their own (a Wine run is slower), host calls
//              counted with Wine's relay trace
// --keep       leave the temporary libraries behind (they are always left
//              behind when a program fails or the lists differ)
//
// Exit status: 0 when every target is met, 2 when a target is missed, 1
// when a program failed or the lists differ.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <dirent.h>

namespace {

// One synthetic library: cdCount CDs, areaCount records whose offlineCds run
// 1, 2, ..., cycle, 1, 2, ... (or all single when cycle is 0).
struct Case {
    char id;
    const char* title;
    long cdCount;
    long areaCount;
    long cycle;
    long single;
    // Records on no CD added for the marginal count: extra calls over extra
    // reads is what one record read costs, with every list the same.
    long probeExtra;
    int runsFactor;
    // The area file mode 0444 and every program run by a user other than
    // root (who would get read/write access all the same): what a sysop
    // who gives romlist read access only, or a sandboxed service, gets.
    bool readOnly;
};

const Case linuxCases[] = {
    {'a', "200 CDs, 5,000 areas", 200, 5000, 200, 0, 250, 1, false},
    {'b', "9,999 CDs, 50 areas", 9999, 50, 9999, 0, 5, 1, false},
    {'c', "20 CDs, 40,000 areas", 20, 40000, 20, 0, 2500, 1, false},
    {'d', "1 CD, 1 area (start-up)", 1, 1, 0, 1, 1000, 6, false},
    {'e', "20 CDs, 10,000 areas, read-only area file", 20, 10000, 20, 0, 1000, 1, true},
};

// Under Wine every open of a file is a round trip to the wineserver, some
// 40 us: the same patterns at a tenth of the reads or less.
const Case windowsCases[] = {
    {'a', "20 CDs, 5,000 areas", 20, 5000, 20, 0, 250, 1, false},
    {'b', "999 CDs, 50 areas", 999, 50, 999, 0, 5, 1, false},
    {'d', "1 CD, 1 area (start-up)", 1, 1, 0, 1, 1000, 6, false},
};

// The Windows pair (--windows): the build that holds floor.exe and
// romlist.exe, or "" for the native programs.
std::string windowsBuild;

// The user that runs the programs of a read-only case when the runner is
// root: nobody.
constexpr uid_t readOnlyUser = 65534;

enum class Counter { none, perf, strace, relay };

struct Program {
    const char* name;
    const char* path;
};

Program programs[] = {
    {"floor", FLOOR_BIN},
    {"romlist", ROMLIST_BIN},
    {"one-pass", ONE_PASS_BIN},
};
constexpr int floorIndex = 0;
constexpr int romlistIndex = 1;
constexpr int programCount = 3;
// The programs of this benchmark: all three, or the Windows pair (floor,
// romlist) alone.
int programsRun = programCount;

// The words that start program p: under Wine for the Windows pair.
void AddProgram(std::vector<std::string>& argv, int p)
{
    if (!windowsBuild.empty())
        argv.push_back("wine");
    argv.push_back(programs[p].path);
}

// A host path as a Windows program under Wine names it (drive Z: is /).
std::string ForPrograms(std::string path)
{
    if (windowsBuild.empty())
        return path;
    for (char& c : path) {
        if (c == '/')
            c = '\\';
    }
    return "Z:" + path;
}

struct Measure {
    std::vector<double> seconds;
    std::vector<double> userSeconds; // the child's own user time, round by round
    long peakKiB = 0;
    long calls = -1;      // whole run, -1 when not counted
    long probeCalls = -1; // the same with probeExtra more records
};

struct CaseResult {
    const Case* what = nullptr;
    long reads = 0;
    Measure measure[programCount];
    bool listsOk = true;
};

bool failed = false;

void Fail(const std::string& message)
{
    std::fprintf(stderr, "bench_runner: %s\n", message.c_str());
    std::printf("FAILURE: %s\n", message.c_str());
    failed = true;
}

[[noreturn]] void Die(const std::string& message)
{
    std::fprintf(stderr, "bench_runner: %s\n", message.c_str());
    std::exit(1);
}

double Now()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct RunResult {
    double seconds = 0;
    double userSeconds = 0; // ru_utime of the child (and its waited-for children)
    long peakKiB = 0;
    int status = 0; // the exit status, or 128 + the signal
};

// Runs argv in dir as romlist is run in a job: a session of its own (so no
// /dev/tty), stdin and stdout on /dev/null, stderr to errPath (or
// /dev/null). The peak memory is the child's ru_maxrss; the runner keeps
// its own heap small, since a forked child starts from the runner's pages.
RunResult Run(const std::vector<std::string>& argv, const std::string& dir,
              const char* errPath = "/dev/null")
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    RunResult result;
    const double start = Now();
    const pid_t pid = fork();
    if (pid < 0)
        Die(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        setsid();
        int null = open("/dev/null", O_RDWR);
        int err = open(errPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (null < 0 || err < 0 || chdir(dir.c_str()) != 0)
            _exit(126);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err, 2);
        if (null > 2)
            close(null);
        if (err > 2)
            close(err);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            Die(std::string("wait4: ") + std::strerror(errno));
    }
    result.seconds = Now() - start;
    result.peakKiB = usage.ru_maxrss;
    result.userSeconds = static_cast<double>(usage.ru_utime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec) * 1e-6;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

bool WriteFile(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

// Reads the whole file into text; false when it does not exist.
bool ReadFile(const std::string& path, std::string& text)
{
    text.clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return true;
}

void MakeDirectory(const std::string& path)
{
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        Die("mkdir " + path + ": " + std::strerror(errno));
}

void RemoveTree(const std::string& path)
{
    if (DIR* dir = opendir(path.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            std::string child = path + "/" + name;
            struct stat info { };
            if (lstat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                RemoveTree(child);
            else
                unlink(child.c_str());
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

long CountEntries(const std::string& path)
{
    long count = 0;
    if (DIR* dir = opendir(path.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                ++count;
        }
        closedir(dir);
    }
    return count;
}

// The list that CD n must get: the record numbers on it, each with CR LF.
void ExpectedList(const Case& c, long n, std::string& text)
{
    text.clear();
    auto line = [&text](long j) {
        text += std::to_string(j);
        text += "\r\n";
    };
    if (c.cycle > 0) {
        for (long j = n; n <= c.cycle && j <= c.areaCount; j += c.cycle)
            line(j);
    } else if (n == c.single) {
        for (long j = 1; j <= c.areaCount; ++j)
            line(j);
    }
}

// Every list of listDir against what it must hold and, byte for byte,
// against the same list in referenceDir (when given). Returns the first
// difference, or an empty text.
std::string CheckLists(const Case& c, const std::string& listDir, const std::string& referenceDir)
{
    static std::string expected, got, reference;
    long present = 0;
    for (long n = 1; n <= c.cdCount; ++n) {
        ExpectedList(c, n, expected);
        const std::string name = "/cd" + std::to_string(n) + ".lst";
        const bool exists = ReadFile(listDir + name, got);
        if (exists)
            ++present;
        if (exists != !expected.empty())
            return listDir + name + (exists ? " exists but must not" : " is missing");
        if (got != expected)
            return listDir + name + " does not hold the records of CD " + std::to_string(n);
        if (!referenceDir.empty()) {
            const bool referenceExists = ReadFile(referenceDir + name, reference);
            if (referenceExists != exists || reference != got)
                return listDir + name + " differs from " + referenceDir + name;
        }
    }
    if (CountEntries(listDir) != present)
        return listDir + " holds files other than the lists";
    return {};
}

// --- host-call counting ----------------------------------------------------

std::vector<std::string> CountingPrefix(Counter counter, const std::string& outPath)
{
    switch (counter) {
    case Counter::perf:
        return {"perf", "stat", "-e", "raw_syscalls:sys_enter", "-x,", "-o", outPath, "--"};
    case Counter::strace:
        return {"strace", "-f", "-c", "-o", outPath, "--"};
    case Counter::relay:
        // The trace goes to standard error, which the counted run sends to
        // outPath.
        return {"env", "WINEDEBUG=+pid,+relay"};
    case Counter::none:
        break;
    }
    return {};
}

// A line of Wine's relay trace (with +pid: "pid:tid:Call ...") that is a
// call of the program's own code (its return address in the program's
// image, which mingw-w64 puts at 0x140000000) into the Windows API:
// KERNEL32, KERNELBASE or ntdll. Its calls into the C runtime (msvcrt) are
// not host calls, nor are the API calls the runtime makes in turn.
bool IsHostCallOfTheProgram(std::string_view line)
{
    const std::size_t call = line.find(":Call ");
    if (call == std::string_view::npos)
        return false;
    const std::string_view dll = line.substr(call + 6, line.find('.', call) - call - 6);
    if (dll != "KERNEL32" && dll != "KERNELBASE" && dll != "ntdll")
        return false;
    const std::size_t ret = line.rfind(" ret=");
    return ret != std::string_view::npos && line.size() == ret + 5 + 9
        && line.compare(ret + 5, 2, "14") == 0;
}

// The Windows process id that begins a line of the trace ("0020:0024:..."),
// or "" for a line of no process.
std::string_view ProcessOf(std::string_view line)
{
    if (line.size() < 10 || line[4] != ':' || line[9] != ':')
        return {};
    for (std::size_t i = 0; i < 9; ++i) {
        if (i != 4 && std::isxdigit(static_cast<unsigned char>(line[i])) == 0)
            return {};
    }
    return line.substr(0, 4);
}

// The calls of the program's own process in a relay trace. A traced run
// traces every process it starts: on a fresh Wine prefix wineboot and
// Wine's services too, whose images are loaded at 0x140000000 as well. The
// program's process is the one whose trace names the program's image (the
// C runtime's start-up converts the image's path), as in
// L"Z:\\...\\romlist.exe"; -1 when no process does.
long CountRelayCalls(const std::string& text, const std::string& program)
{
    // "\\romlist.exe\"" as the trace writes it, lowered.
    std::string image = "\\";
    image.append(program, program.find_last_of("/\\") + 1);
    image += '"';
    for (char& c : image)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Two passes over the trace, which may be long: the process, then its
    // calls.
    const auto eachLine = [&text](auto&& take) {
        for (std::size_t at = 0, end = 0; at < text.size(); at = end + 1) {
            end = text.find('\n', at);
            if (end == std::string::npos)
                end = text.size();
            if (!take(std::string_view(text.data() + at, end - at)))
                return;
        }
    };
    std::string lowered;
    std::string process;
    eachLine([&](std::string_view line) {
        if (ProcessOf(line).empty())
            return true;
        lowered.assign(line);
        for (char& c : lowered)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lowered.find(image) == std::string::npos)
            return true;
        process = ProcessOf(line);
        return false;
    });
    if (process.empty())
        return -1;
    long calls = 0;
    eachLine([&](std::string_view line) {
        if (ProcessOf(line) == process && IsHostCallOfTheProgram(line))
            ++calls;
        return true;
    });
    return calls;
}

long ParseCount(Counter counter, const std::string& outPath, const std::string& program = {})
{
    std::string text;
    if (!ReadFile(outPath, text))
        return -1;
    if (counter == Counter::relay)
        return CountRelayCalls(text, program);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (counter == Counter::perf && line.find("raw_syscalls:sys_enter") != std::string::npos) {
            char* stop = nullptr;
            long n = std::strtol(line.c_str(), &stop, 10);
            return stop != line.c_str() ? n : -1;
        }
        if (counter == Counter::strace && line.size() > 5
            && line.compare(line.size() - 5, 5, "total") == 0) {
            // % time, seconds, usecs/call, calls, [errors,] total
            long fields[6] = {};
            int count = 0;
            const char* p = line.c_str();
            while (count < 6) {
                char* stop = nullptr;
                double value = std::strtod(p, &stop);
                if (stop == p)
                    break;
                fields[count++] = static_cast<long>(value);
                p = stop;
            }
            return count >= 4 ? fields[3] : -1;
        }
    }
    return -1;
}

Counter DetectCounter(const std::string& choice, const std::string& scratch, std::string& why)
{
    const std::string out = scratch + "/count-probe.txt";
    auto works = [&](Counter counter) {
        std::vector<std::string> argv = CountingPrefix(counter, out);
        argv.push_back("/bin/true");
        unlink(out.c_str());
        RunResult r = Run(argv, scratch);
        return r.status == 0 && ParseCount(counter, out) > 0;
    };
    if (choice == "none") {
        why = "not counted (--count none)";
        return Counter::none;
    }
    if (!windowsBuild.empty()) {
        if (choice != "auto")
            Die("the Windows pair is counted with Wine's relay trace: --count auto or none");
        why = "counted with Wine's relay trace (WINEDEBUG=+pid,+relay): the calls of the"
              " program's own code, in its own process, into KERNEL32, KERNELBASE and ntdll";
        return Counter::relay;
    }
    if ((choice == "auto" || choice == "perf") && works(Counter::perf)) {
        why = "counted with perf stat -e raw_syscalls:sys_enter";
        return Counter::perf;
    }
    if (choice == "perf")
        Die("perf cannot count system calls here (perf_event_paranoid, or no perf)");
    if (works(Counter::strace)) {
        why = "counted with strace -f -c (slow: several minutes more)";
        return Counter::strace;
    }
    why = "not counted: neither perf nor strace can count system calls here";
    return Counter::none;
}

// --- the cases -------------------------------------------------------------

std::string Items(const Case& c)
{
    return c.cycle > 0 ? "cycle:" + std::to_string(c.cycle) + "*" + std::to_string(c.areaCount)
                       : std::to_string(c.single) + "*" + std::to_string(c.areaCount);
}

void MakeLibrary(const std::string& base, const Case& c, long extra)
{
    MakeDirectory(base);
    MakeDirectory(base + "/MWORK");
    std::vector<std::string> argv = {MAKE_AREA_FILE_BIN, base + "/MWORK/FAREA.DAT", Items(c)};
    if (extra > 0)
        argv.push_back("0*" + std::to_string(extra));
    if (Run(argv, base).status != 0)
        Die("make_area_file failed for " + base);
    if (c.readOnly && chmod((base + "/MWORK/FAREA.DAT").c_str(), 0444) != 0)
        Die("chmod " + base + "/MWORK/FAREA.DAT: " + std::strerror(errno));
}

// What a program of the case is started through: for a read-only case run
// by root, setpriv to another user, whose lists directory it must own.
std::vector<std::string> UserPrefix(const Case& c)
{
    if (!c.readOnly || geteuid() != 0)
        return {};
    const std::string id = std::to_string(readOnlyUser);
    return {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
}

// A directory to run a program in: romlist.cfg naming the library and the
// directory's own lists/.
std::string MakeRunDirectory(const std::string& dir, const std::string& base, long cdCount,
                             bool readOnly)
{
    MakeDirectory(dir);
    MakeDirectory(dir + "/lists");
    if (readOnly && geteuid() == 0
        && chown((dir + "/lists").c_str(), readOnlyUser, readOnlyUser) != 0)
        Die("chown " + dir + "/lists: " + std::strerror(errno));
    if (!WriteFile(dir + "/romlist.cfg",
                   ForPrograms(base) + "\r\n" + ForPrograms(dir + "/lists") + "\r\n"
                       + std::to_string(cdCount) + "\r\n"))
        Die("cannot write " + dir + "/romlist.cfg");
    return dir;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Each run set against the floor's run of the same round, so that the
// machine's drift between rounds cancels.
std::vector<double> PairedRatios(const std::vector<double>& m, const std::vector<double>& floor)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < m.size() && i < floor.size(); ++i)
        ratios.push_back(floor[i] > 0 ? m[i] / floor[i] : 0);
    return ratios;
}

std::vector<double> PairedRatios(const Measure& m, const Measure& floor)
{
    return PairedRatios(m.seconds, floor.seconds);
}

// The same for the user time: what the program's own code costs, which the
// wall time of a run dominated by its host calls hides.
double PairedUserRatio(const Measure& m, const Measure& floor)
{
    return Median(PairedRatios(m.userSeconds, floor.userSeconds));
}

double PairedRatio(const Measure& m, const Measure& floor)
{
    return Median(PairedRatios(m, floor));
}

double PairedDifference(const Measure& m, const Measure& floor)
{
    std::vector<double> differences;
    for (std::size_t i = 0; i < m.seconds.size() && i < floor.seconds.size(); ++i)
        differences.push_back(m.seconds[i] - floor.seconds[i]);
    return Median(differences);
}

void RunCase(const Case& c, const std::string& root, int runs, Counter counter, CaseResult& result)
{
    result.what = &c;
    result.reads = c.cdCount * c.areaCount + 1;
    const std::string dir = root + "/" + c.id;
    MakeDirectory(dir);
    std::fprintf(stderr, "case %c (%s): making the library\n", c.id, c.title);
    MakeLibrary(dir + "/DATA", c, 0);
    std::string runDir[programCount];
    std::string probeDir[programCount];
    for (int p = 0; p < programsRun; ++p)
        runDir[p]
            = MakeRunDirectory(dir + "/" + programs[p].name, dir + "/DATA", c.cdCount, c.readOnly);
    const std::vector<std::string> user = UserPrefix(c);

    // The warm-up run: counted, its lists checked, romlist's rows kept.
    // Wine's relay trace comes on standard error with the rows: counted in
    // a run of its own, the first, as the probe's is.
    const bool countApart = counter == Counter::relay;
    for (int p = 0; p < programsRun; ++p) {
        const std::string countPath = runDir[p] + "/calls.txt";
        std::vector<std::string> argv = CountingPrefix(counter, countPath);
        if (countApart) {
            AddProgram(argv, p);
            if (Run(argv, runDir[p], countPath.c_str()).status != 0)
                Fail(std::string(programs[p].name) + " failed its counted run in case " + c.id);
            argv.clear();
        }
        argv.insert(argv.end(), user.begin(), user.end());
        AddProgram(argv, p);
        const std::string errPath = runDir[p] + "/rows.txt";
        RunResult r = Run(argv, runDir[p], errPath.c_str());
        if (r.status != 0) {
            Fail(std::string(programs[p].name) + " ended with status " + std::to_string(r.status)
                 + " in case " + c.id);
            result.listsOk = false;
        }
        if (counter != Counter::none)
            result.measure[p].calls = ParseCount(counter, countPath, programs[p].path);
    }
    // Only the end of the row log, so that the runner's heap (which every
    // forked child starts from) does not grow with the number of CDs.
    char tail[64] = {};
    if (int fd = open((runDir[romlistIndex] + "/rows.txt").c_str(), O_RDONLY | O_CLOEXEC);
        fd >= 0) {
        const off_t length = lseek(fd, 0, SEEK_END);
        const off_t from = length > 32 ? length - 32 : 0;
        if (pread(fd, tail, sizeof tail - 1, from) < 0)
            tail[0] = '\0';
        close(fd);
    }
    if (std::strstr(tail, "Finished!\n") == nullptr) {
        Fail(std::string("romlist did not show \"Finished!\" in case ") + c.id);
        result.listsOk = false;
    }
    auto checkAll = [&](const char* when) {
        const std::string& reference = runDir[romlistIndex];
        for (int p = 0; p < programsRun; ++p) {
            std::string problem = CheckLists(
                c, runDir[p] + "/lists", p == romlistIndex ? std::string() : reference + "/lists");
            if (!problem.empty()) {
                Fail(std::string("LISTS MISMATCH (") + when + ", case " + c.id + ", "
                     + programs[p].name + "): " + problem);
                result.listsOk = false;
            }
        }
    };
    checkAll("after the warm-up");

    if (counter != Counter::none) {
        std::fprintf(stderr, "case %c: counting host calls with %ld more records\n", c.id,
                     c.probeExtra);
        MakeLibrary(dir + "/PROBE", c, c.probeExtra);
        for (int p = 0; p <= romlistIndex; ++p) {
            probeDir[p] = MakeRunDirectory(dir + "/" + programs[p].name + "-probe", dir + "/PROBE",
                                           c.cdCount, c.readOnly);
            const std::string countPath = probeDir[p] + "/calls.txt";
            std::vector<std::string> argv = CountingPrefix(counter, countPath);
            argv.insert(argv.end(), user.begin(), user.end());
            AddProgram(argv, p);
            if (Run(argv, probeDir[p], countApart ? countPath.c_str() : "/dev/null").status != 0)
                Fail(std::string(programs[p].name) + " failed on the probe of case " + c.id);
            result.measure[p].probeCalls = ParseCount(counter, countPath, programs[p].path);
        }
    }

    const int caseRuns = runs * c.runsFactor;
    for (int round = 1; round <= caseRuns; ++round) {
        std::fprintf(stderr, "case %c: round %d of %d\r", c.id, round, caseRuns);
        for (int p = 0; p < programsRun; ++p) {
            std::vector<std::string> argv = user;
            AddProgram(argv, p);
            RunResult r = Run(argv, runDir[p]);
            if (r.status != 0) {
                Fail(std::string(programs[p].name) + " ended with status "
                     + std::to_string(r.status) + " in case " + c.id);
                result.listsOk = false;
            }
            result.measure[p].seconds.push_back(r.seconds);
            result.measure[p].userSeconds.push_back(r.userSeconds);
            result.measure[p].peakKiB = std::max(result.measure[p].peakKiB, r.peakKiB);
        }
    }
    std::fprintf(stderr, "\n");
    checkAll("after the timed runs");
}

// --- the report ------------------------------------------------------------

std::string Fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string Grouped(long value)
{
    std::string digits = std::to_string(value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

std::string FileSystemOf(const std::string& path)
{
    struct statfs info { };
    if (statfs(path.c_str(), &info) != 0)
        return "unknown";
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x01021994UL:
        return "tmpfs";
    case 0xEF53UL:
        return "ext4";
    case 0x794C7630UL:
        return "overlayfs";
    case 0x58465342UL:
        return "xfs";
    case 0x9123683EUL:
        return "btrfs";
    default: {
        char text[32];
        std::snprintf(text, sizeof text, "type 0x%lx", static_cast<unsigned long>(info.f_type));
        return text;
    }
    }
}

std::string CpuModel()
{
    std::string text;
    ReadFile("/proc/cpuinfo", text);
    std::size_t at = text.find("model name");
    if (at == std::string::npos)
        return "unknown";
    at = text.find(':', at);
    std::size_t end = text.find('\n', at);
    return text.substr(at + 2, end - at - 2);
}

struct Targets {
    bool allMet = true;
    std::string lines;
    void Check(bool met, const std::string& line)
    {
        allMet = allMet && met;
        lines += std::string(met ? "  met     " : "  MISSED  ") + line + "\n";
    }
    void Skip(const std::string& line) { lines += "  n/a     " + line + "\n"; }
};

double MarginalCalls(const CaseResult& r, int p)
{
    const Measure& m = r.measure[p];
    if (m.calls < 0 || m.probeCalls < 0)
        return -1;
    return static_cast<double>(m.probeCalls - m.calls)
        / static_cast<double>(r.what->cdCount * r.what->probeExtra);
}

// What wine --version says, for the report.
std::string WineVersion(const std::string& scratch)
{
    const std::string out = scratch + "/wine-version.txt";
    std::string text;
    if (Run({"sh", "-c", "wine --version >&2"}, scratch, out.c_str()).status != 0
        || !ReadFile(out, text))
        return "Wine";
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// Prints the table and the targets; whether every target is met.
bool Report(const std::vector<CaseResult>& results, int runs, const std::string& countedHow,
            const std::string& root)
{
    utsname host {};
    uname(&host);
    std::printf(
        "\nromlist benchmark: %d timed runs per program and case (start-up case: %d) after a"
        " warm-up, in rounds of %s\n",
        runs, runs * 6, windowsBuild.empty() ? "floor, romlist, one-pass" : "floor, romlist");
    std::printf("machine: %s, %ld cores, %s %s; libraries on %s\n", CpuModel().c_str(),
                sysconf(_SC_NPROCESSORS_ONLN), host.sysname, host.release,
                FileSystemOf(root).c_str());
    if (!windowsBuild.empty())
        std::printf("programs: the Windows pair (floor.exe, romlist.exe of %s) under %s\n",
                    windowsBuild.c_str(), WineVersion(root).c_str());
    std::printf("host calls: %s\n\n", countedHow.c_str());

    std::printf("| case | program | wall ms (median) | record reads/s | time vs floor "
                "| user ms (median) | user vs floor "
                "| host calls / read (all calls of the run) | calls / extra read (marginal) "
                "| peak KiB |\n");
    std::printf("|---|---|--:|--:|--:|--:|--:|--:|--:|--:|\n");
    for (const CaseResult& r : results) {
        for (int p = 0; p < programsRun; ++p) {
            const Measure& m = r.measure[p];
            const double median = Median(m.seconds);
            const bool startUp = r.what->id == 'd';
            std::string label = p == 0 ? std::string(1, r.what->id) + ": " + r.what->title + ", "
                    + Grouped(r.reads) + " reads"
                                       : "";
            std::string versus = "1";
            if (p != floorIndex) {
                const std::vector<double> ratios = PairedRatios(m, r.measure[0]);
                versus = Fixed(Median(ratios), 3) + " ("
                    + Fixed(*std::min_element(ratios.begin(), ratios.end()), 3) + "-"
                    + Fixed(*std::max_element(ratios.begin(), ratios.end()), 3) + ")";
            }
            if (startUp && p != floorIndex) {
                const double more = PairedDifference(m, r.measure[0]) * 1e3;
                versus += ", " + Fixed(more < 0 ? -more : more, 3)
                    + (more < 0 ? " ms less" : " ms more");
            }
            const std::string calls = m.calls < 0
                ? "-"
                : Fixed(static_cast<double>(m.calls) / static_cast<double>(r.reads), 3);
            const double marginal = MarginalCalls(r, p);
            const std::string marginalText = marginal < 0 ? "-" : Fixed(marginal, 3);
            const std::string userVersus
                = p == floorIndex ? "1" : Fixed(PairedUserRatio(m, r.measure[0]), 3);
            std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %ld |\n", label.c_str(),
                        programs[p].name, Fixed(median * 1e3, startUp ? 3 : 1).c_str(),
                        Grouped(static_cast<long>(static_cast<double>(r.reads) / median)).c_str(),
                        versus.c_str(), Fixed(Median(m.userSeconds) * 1e3, startUp ? 3 : 1).c_str(),
                        userVersus.c_str(), calls.c_str(), marginalText.c_str(), m.peakKiB);
        }
    }
    // Every round's ratio, in the order run: under Wine one round may swing
    // far from the next, and the median alone hides how far.
    std::printf("\nrounds, romlist's time over the floor's:\n");
    for (const CaseResult& r : results) {
        std::string line;
        for (const double ratio : PairedRatios(r.measure[romlistIndex], r.measure[floorIndex])) {
            line += ' ';
            line += Fixed(ratio, 3);
        }
        std::printf("  case %c:%s\n", r.what->id, line.c_str());
    }
    std::printf("\nreads: the record reads of the required pattern (every record for every CD, and"
                " record 1 once at the start); the one-pass program reads the file once, and its"
                " reads/s and calls/read are given per those same reads.\n"
                "time vs floor: median over the rounds of the run's time over the floor's time in"
                " the same round (lowest-highest round); for the start-up case also the median"
                " difference.\n"
                "user ms: the user time of the run (ru_utime of wait4); user vs floor: its median"
                " ratio to the floor's in the same round, what the program's own code costs per"
                " record read beyond the floor's.\n"
                "calls / extra read: the host calls that a second run with records on no CD added"
                " makes beyond the first, over the reads added: what one record read costs.\n"
                "peak KiB: the largest ru_maxrss of the timed runs.\n\n");

    Targets targets;
    const CaseResult* startUp = nullptr;
    for (const CaseResult& r : results) {
        if (r.what->id == 'd')
            startUp = &r;
    }
    bool listsOk = true;
    for (const CaseResult& r : results)
        listsOk = listsOk && r.listsOk;
    targets.Check(listsOk,
                  windowsBuild.empty() ? "the lists of romlist, the floor and the one-pass"
                                         " program are the expected ones, byte for byte"
                                       : "the lists of romlist.exe and floor.exe are the expected"
                                         " ones, byte for byte");
    for (const CaseResult& r : results) {
        const double marginal = MarginalCalls(r, romlistIndex);
        if (marginal < 0)
            targets.Skip(std::string("host calls per record read, case ") + r.what->id
                         + ": not counted");
        else
            targets.Check(marginal <= 3.0005,
                          std::string("at most 3 host calls per record read, case ") + r.what->id
                              + ": " + Fixed(marginal, 3));
    }
    for (const CaseResult& r : results) {
        if (r.what->id == 'd')
            continue;
        // Where the lists are few, the record reads are all of the run and
        // romlist must stand at the floor; case b pays for 9,999 lists.
        const bool fewLists = windowsBuild.empty() && r.what->id != 'b';
        const double limit = fewLists ? 1.03 : 1.15;
        const double ratio = PairedRatio(r.measure[romlistIndex], r.measure[floorIndex]);
        targets.Check(ratio <= limit,
                      "romlist within " + Fixed(limit, 2) + "x of the floor, case " + r.what->id
                          + ": " + Fixed(ratio, 3) + "x");
    }
    for (const CaseResult& r : results) {
        // The start-up case's user time is the loader's and the libraries'.
        if (r.what->id == 'd' || !windowsBuild.empty())
            continue;
        const double ratio = PairedUserRatio(r.measure[romlistIndex], r.measure[floorIndex]);
        targets.Check(ratio <= 1.25,
                      std::string("romlist's user time within 1.25x of the floor's, case ")
                          + r.what->id + ": " + Fixed(ratio, 3) + "x");
    }
    if (startUp != nullptr && !windowsBuild.empty()) {
        // A Wine run's peak memory and start-up are Wine's own more than
        // the program's.
        targets.Skip("peak memory and start-up: Wine's own under Wine");
    } else if (startUp != nullptr) {
        const long base = startUp->measure[romlistIndex].peakKiB;
        for (const CaseResult& r : results) {
            // A read-only case's peak is setpriv's, which starts the run.
            if (r.what->id == 'd' || (r.what->readOnly && geteuid() == 0))
                continue;
            const long more = r.measure[romlistIndex].peakKiB - base;
            targets.Check(more <= 256,
                          std::string("peak memory flat (at most 256 KiB above the start-up"
                                      " case's ")
                              + std::to_string(base) + " KiB), case " + r.what->id + ": "
                              + std::to_string(more < 0 ? -more : more)
                              + (more < 0 ? " KiB less" : " KiB more"));
        }
        const double more
            = PairedDifference(startUp->measure[romlistIndex], startUp->measure[floorIndex]);
        targets.Check(more <= 2e-3,
                      "start-up (case d) within 2 ms of the floor: "
                          + Fixed(more < 0 ? -more * 1e3 : more * 1e3, 3)
                          + (more < 0 ? " ms less" : " ms more"));
    }
    std::printf("targets:\n%s", targets.lines.c_str());
    return targets.allMet;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int runs = 5;
    std::string cases;
    std::string countChoice = "auto";
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (arg == "--cases" && i + 1 < argc)
            cases = argv[++i];
        else if (arg == "--count" && i + 1 < argc)
            countChoice = argv[++i];
        else if (arg == "--romlist" && i + 1 < argc)
            programs[romlistIndex].path = argv[++i];
        else if (arg == "--windows" && i + 1 < argc)
            windowsBuild = argv[++i];
        else if (arg == "--keep")
            keep = true;
        else
            Die("usage: bench_runner [--runs N] [--cases abcde] [--count auto|perf|strace|none]"
                " [--romlist PATH] [--windows DIR] [--keep]");
    }
    if (runs < 5)
        Die("--runs must be at least 5");
    if (countChoice != "auto" && countChoice != "perf" && countChoice != "strace"
        && countChoice != "none")
        Die("--count takes auto, perf, strace or none");

    std::vector<Case> allCases(std::begin(linuxCases), std::end(linuxCases));
    if (!windowsBuild.empty()) {
        allCases.assign(std::begin(windowsCases), std::end(windowsCases));
        programsRun = romlistIndex + 1;
        static const std::string floorExe = windowsBuild + "/bench/floor.exe";
        static const std::string romlistExe = windowsBuild + "/romlist.exe";
        programs[floorIndex].path = floorExe.c_str();
        programs[romlistIndex].path = romlistExe.c_str();
        // The build's own Wine prefix.
        setenv("WINEPREFIX", (windowsBuild + "/wine").c_str(), 1);
        setenv("WINEDEBUG", "-all", 1);
    }
    if (cases.empty()) {
        for (const Case& c : allCases)
            cases += c.id;
    }

    const char* tmp = std::getenv("TMPDIR");
    std::string pattern
        = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/romlist-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        Die("mkdtemp: " + std::string(std::strerror(errno)));
    // The user of a read-only case must reach its libraries.
    if (chmod(pattern.c_str(), 0755) != 0)
        Die("chmod " + pattern + ": " + std::strerror(errno));
    const std::string root = pattern;

    // One wineserver for the whole benchmark, with Wine's own processes
    // (services.exe, explorer.exe, ...) started before any traced run:
    // started by one, they would inherit its relay trace and its standard
    // error, and their calls would be counted as the program's. Ended at
    // the end only when started here.
    bool startedWineserver = false;
    if (!windowsBuild.empty()) {
        startedWineserver = Run({"wineserver", "-p"}, root).status == 0;
        if (Run({"wine", "cmd", "/c", "exit"}, root).status != 0)
            Die("wine does not run here (scripts/setup --windows installs it)");
    }

    std::string countedHow;
    const Counter counter = DetectCounter(countChoice, root, countedHow);
    std::fprintf(stderr, "libraries in %s; host calls %s\n", root.c_str(), countedHow.c_str());

    std::vector<CaseResult> results;
    results.reserve(std::size(allCases));
    for (const Case& c : allCases) {
        if (cases.find(c.id) == std::string::npos)
            continue;
        results.emplace_back();
        RunCase(c, root, runs, counter, results.back());
    }
    const bool allMet = Report(results, runs, countedHow, root);
    if (startedWineserver)
        Run({"wineserver", "-k"}, root);
    if (keep || failed)
        std::fprintf(stderr, "libraries kept in %s\n", root.c_str());
    else
        RemoveTree(root);
    return failed ? 1 : allMet ? 0 : 2;
}
