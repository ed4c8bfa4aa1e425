#include "emulation.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "faults.h"

const std::vector<std::string>& EmulatorPrefix()
{
    static const std::vector<std::string> words = [] {
        std::vector<std::string> result;
#ifdef ROMLIST_EMULATOR
        std::istringstream command(ROMLIST_EMULATOR);
        for (std::string word; command >> word;)
            result.push_back(word);
#endif
        return result;
    }();
    return words;
}

bool UnderEmulator()
{
    return !EmulatorPrefix().empty();
}

std::string LeftToNativeRuns(const std::string& needs)
{
    return "left to native runs: under qemu-user " + needs;
}

std::vector<std::string> Emulated(const std::vector<std::string>& argv)
{
    if (!UnderEmulator())
        return argv;
    std::vector<std::string> full = EmulatorPrefix();
    full[0] = FindProgram(full[0]);
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
}

std::string ProcessArguments(std::istream& cmdline)
{
    try {
        return {std::istreambuf_iterator<char>(cmdline), {}};
    } catch (const std::ios_base::failure&) {
        // The process was reaped between the open and the read: the stream
        // buffer throws for the read's ESRCH. It runs nothing now.
        return {};
    }
}

bool RunsProgram(pid_t pid, const std::string& program)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    // The arguments first, then the file run: an exec changes both at once,
    // so a child seen before its exec (under the emulator it runs the
    // emulator too) cannot pass for the program once it runs strace.
    std::ifstream cmdline(proc + "/cmdline");
    const std::string arguments = ProcessArguments(cmdline);
    if (arguments.find(program + '\0') == std::string::npos)
        return false;
    std::error_code error;
    const std::filesystem::path file = std::filesystem::read_symlink(proc + "/exe", error);
    const std::string expected = UnderEmulator() ? Emulated({program})[0] : program;
    return !error && file == std::filesystem::weakly_canonical(expected, error);
}

std::string WithoutEmulatorNotes(const std::string& err)
{
    if (!UnderEmulator())
        return err;
    std::string kept;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        // getline reaches the end of the text only on a last line without a newline, so none is
        // added there: "a\nb" stays "a\nb".
        if (!line.starts_with("qemu: uncaught target signal "))
            kept += line + (lines.eof() ? "" : "\n");
    }
    return kept;
}
