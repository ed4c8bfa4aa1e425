#include "emulation.h"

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

bool RunsProgram(pid_t pid, const std::string& program)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream comm(proc + "/comm");
    std::string name;
    std::getline(comm, name);
    // comm keeps the first 15 bytes of the file's name.
    const std::string& file = UnderEmulator() ? EmulatorPrefix()[0] : program;
    if (name != file.substr(file.rfind('/') + 1).substr(0, 15))
        return false;
    // A child that the emulated suite has forked shows the emulator's name
    // too until its exec: the program's path among the arguments tells.
    std::ifstream cmdline(proc + "/cmdline");
    const std::string arguments {std::istreambuf_iterator<char>(cmdline), {}};
    return arguments.find(program + '\0') != std::string::npos;
}

std::string WithoutEmulatorNotes(const std::string& err)
{
    if (!UnderEmulator())
        return err;
    std::string kept;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("qemu: uncaught target signal "))
            kept += line + (lines.eof() ? "" : "\n");
    }
    return kept;
}
