// For the Windows suites: the Windows build (build-windows/, or
// ROMLIST_WINDOWS_BUILD_DIR) and Wine, which runs its programs here.
#pragma once

#include <string>
#include <vector>

#include "harness.h"

// The Windows build's directory.
std::string WindowsBuildDir();

// Whether wine and the Windows build are there; why not, when they are not.
bool WineUsable(std::string& why);

// Wine's settings for a run: the build's own prefix (made once, by the
// first run), no debugging output on standard error.
RunOptions WineOptions(const std::string& cwd);
std::vector<std::pair<std::string, std::string>> WineEnvironment();

// Runs the words under wine in dir, with no console; romlist.exe of the
// build when there are none.
RunResult RunWindows(const std::string& dir, const std::vector<std::string>& words = {});

// A path of this machine as a Windows program names it (Wine's drive Z:).
std::string WindowsPath(const std::string& path);
