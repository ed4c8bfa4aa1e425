#include "emulation.h"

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

std::string ShownName(const std::string& program)
{
    const std::string& path = UnderEmulator() ? EmulatorPrefix()[0] : program;
    // comm keeps the first 15 bytes of the file name.
    return path.substr(path.rfind('/') + 1).substr(0, 15);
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
