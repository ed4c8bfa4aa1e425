/*
 * Finds the Windows build and runs its programs through the wine command. A suite asks WineUsable
 * first; the runs then take their directory and environment from WineOptions.
 */
#include "wine.h"

#include <cstdlib>

#include "files.h"
#include "programs.h"

std::string WindowsBuildDir()
{
    // A variable set to nothing counts as unset.
    if (const char* dir = std::getenv("ROMLIST_WINDOWS_BUILD_DIR"); dir != nullptr && *dir != '\0')
        return dir;
    return std::string(ROMLIST_SOURCE_DIR) + "/build-windows";
}

bool WineUsable(std::string& why)
{
    if (FindProgram("wine").empty()) {
        // The reason is written only on failure; on success the caller's string is left as it was.
        why = "no wine on PATH (scripts/setup --windows installs it)";
        return false;
    }
    if (!PathExists(WindowsBuildDir() + "/romlist.exe")) {
        why = "no Windows build in " + WindowsBuildDir() + " (scripts/windows-test makes it)";
        return false;
    }
    return true;
}

std::vector<std::pair<std::string, std::string>> WineEnvironment()
{
    return {{"WINEPREFIX", WindowsBuildDir() + "/wine"}, {"WINEDEBUG", "-all"}};
}

RunOptions WineOptions(const std::string& cwd)
{
    RunOptions options;
    options.cwd = cwd;
    options.env = WineEnvironment();
    return options;
}

RunResult RunWindows(const std::string& dir, const std::vector<std::string>& words)
{
    std::vector<std::string> argv {"wine"};
    // Given words replace romlist.exe altogether, so the first of them must name the program to
    // run.
    if (words.empty())
        argv.push_back(WindowsBuildDir() + "/romlist.exe");
    argv.insert(argv.end(), words.begin(), words.end());
    return RunProgram(argv, WineOptions(dir));
}

std::string WindowsPath(const std::string& path)
{
    // The path must be absolute: /tmp/a becomes Z:/tmp/a, its slashes kept.
    return "Z:" + path;
}
