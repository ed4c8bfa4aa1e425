// Everything that stands under a directory, entry by entry, for the checks
// that a run changed exactly what it had to and nothing else: the bytes of
// every regular file, the target of every symbolic link, the mode of
// everything. Nothing is followed or opened but regular files, so a FIFO,
// a device or a link to one is looked at without being used.
#pragma once

#include <map>
#include <string>
#include <sys/types.h>

struct TreeEntry {
    mode_t mode = 0;      // the type and the permission bits, as lstat gives them
    std::string contents; // a regular file's bytes, a link's target, else empty
    bool operator==(const TreeEntry&) const = default;
};

// Keyed by the path below the root ("LISTS/cd1.lst"); the root itself is "".
using Tree = std::map<std::string, TreeEntry>;

Tree ReadTree(const std::string& root);

// A regular file of that mode and those bytes, as a test expects it.
TreeEntry RegularFile(const std::string& bytes, mode_t permissions = 0644);

// Every difference between the trees, one line each; empty when they agree.
std::string TreeDifferences(const Tree& expected, const Tree& actual);
