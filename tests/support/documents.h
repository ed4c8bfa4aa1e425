// For tests: the project's own documents (the README, doc/guide.md, the
// examples) read from the source tree, and their code blocks, so that a
// suite runs the commands they give as they stand. Header-only; the suites
// that include it are built with ROMLIST_SOURCE_DIR.
#pragma once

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
