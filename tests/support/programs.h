// For tests: the host programs that the suites run around romlist (strace,
// prlimit, tmux, ...), found on PATH.
#pragma once

#include <string>

// The full path of a program found on PATH (then in the usual system
// directories), or "" when there is none.
std::string FindProgram(const std::string& name);
