// For tests: the project's own documents (the README, doc/guide.md, the
// examples) read from the source tree, and their code blocks, so that a
// suite runs the commands they give as they stand. Header-only; the suites
// that include it are built with ROMLIST_SOURCE_DIR.
#pragma once

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"

// The text of one of the project's files (doc/guide.md, ...).
inline std::string SourceText(const std::string& file)
{
    return ReadBytes(std::string(ROMLIST_SOURCE_DIR) + "/" + file);
}

// The document's code block (its lines indented by four spaces) whose first
// line begins with start, each line without the indent; empty when the
// document has none.
inline std::vector<std::string> DocumentBlock(const std::string& file, const std::string& start)
{
    std::istringstream text(SourceText(file));
    std::vector<std::string> block;
    for (std::string line; std::getline(text, line);) {
        if (!line.starts_with("    ")) {
            if (!block.empty())
                break;
            continue;
        }
        if (block.empty() && !line.substr(4).starts_with(start))
            continue;
        block.push_back(line.substr(4));
    }
    return block;
}

// The text with every from replaced by to.
inline std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The numbers that a man page of doc/ lists from the line `from` on to the
// next section, each as an item of its own (".TP", then ".B N").
inline std::set<int> ListedNumbers(const std::string& page,
                                   const std::string& from = ".SH EXIT STATUS")
{
    std::istringstream lines(SourceText("doc/" + page));
    std::string line;
    while (std::getline(lines, line) && line != from) { }
    std::set<int> numbers;
    for (std::string previous; std::getline(lines, line) && !line.starts_with(".SH");
         previous = line) {
        if (previous == ".TP" && line.starts_with(".B ")
            && line.find_first_not_of("0123456789", 3) == std::string::npos)
            numbers.insert(std::stoi(line.substr(3)));
    }
    return numbers;
}
