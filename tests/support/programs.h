// For tests: the host programs that the suites run around romlist (strace,
// prlimit, tmux, ...), found on PATH.
#pragma once

#include <string>
#include <vector>

// The full path of a program found on PATH (then in the usual system
// directories), or "" when there is none.
std::string FindProgram(const std::string& name);

// The words as execve takes them: pointers into the strings, then a null
// one. The strings must outlive the result.
inline std::vector<char*> NullEnded(std::vector<std::string>& words)
{
    std::vector<char*> pointers;
    pointers.reserve(words.size() + 1);
    for (std::string& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}
