/*
 * Records a directory tree as a map from relative path to mode and contents, and describes how two
 * such maps differ. ReadTree starts ReadInto at the empty relative path; it stores one entry and
 * calls itself for the names in a directory. TreeDifferences compares a recorded tree with an
 * expected one, printing entries through Shown. An entry that vanishes during the walk is left out
 * without ending it.
 */
#include "tree.h"

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string ReadRegular(const std::string& path)
{
    // O_NOFOLLOW and O_NONBLOCK: what lstat called a regular file may have
    // been swapped meanwhile; the snapshot must never wait or follow.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return "<unreadable>";
    std::string bytes;
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return bytes;
}

// lstat describes a link itself, so a link to a directory is stored as a link and never descended
// into, and link cycles cannot trap the walk.
void ReadInto(const std::string& root, const std::string& relative, Tree& tree)
{
    const std::string path = relative.empty() ? root : root + "/" + relative;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return;
    TreeEntry entry;
    entry.mode = info.st_mode;
    if (S_ISREG(info.st_mode)) {
        entry.contents = ReadRegular(path);
    } else if (S_ISLNK(info.st_mode)) {
        // readlink cuts a long target without an error, and some file systems report a link size
        // of 0, hence the 256 spare bytes.
        std::vector<char> target(static_cast<std::size_t>(info.st_size) + 256);
        const ssize_t n = readlink(path.c_str(), target.data(), target.size());
        entry.contents.assign(target.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
    } else if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
        entry.contents = "device " + std::to_string(info.st_rdev);
    }
    // Stored before the listing, so a directory that cannot be opened still appears, without its
    // children.
    tree[relative] = entry;
    if (!S_ISDIR(info.st_mode))
        return;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr)
        return;
    // The names are gathered and the directory closed before going deeper, so only one directory
    // stream is open at a time.
    std::vector<std::string> names;
    while (const dirent* d = readdir(dir)) {
        const std::string name = d->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    for (const std::string& name : names)
        ReadInto(root, relative.empty() ? name : relative + "/" + name, tree);
}

std::string Shown(const TreeEntry& entry)
{
    char mode[16];
    std::snprintf(mode, sizeof mode, "%06o", static_cast<unsigned>(entry.mode));
    std::string shown = std::string("mode ") + mode + " \"";
    for (char c : entry.contents.substr(0, 200)) {
        if (c == '\r')
            shown += "\\r";
        else if (c == '\n')
            shown += "\\n";
        else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
            // The cast to unsigned char keeps a byte such as 0xC3 at two digits, "\xc3"; a
            // negative char would be widened to eight.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
            shown += escaped;
        } else
            shown += c;
    }
    shown += entry.contents.size() > 200 ? "\"..." : "\"";
    return shown + " (" + std::to_string(entry.contents.size()) + " bytes)";
}

} // namespace

Tree ReadTree(const std::string& root)
{
    Tree tree;
    ReadInto(root, "", tree);
    return tree;
}

// The file type is added because lstat's mode carries it: 0644 becomes 0100644.
TreeEntry RegularFile(const std::string& bytes, mode_t permissions)
{
    return {static_cast<mode_t>(S_IFREG | permissions), bytes};
}

// The second pass looks only for paths that are not expected, so no path is reported twice.
std::string TreeDifferences(const Tree& expected, const Tree& actual)
{
    std::string differences;
    for (const auto& [path, entry] : expected) {
        auto found = actual.find(path);
        if (found == actual.end())
            differences += "missing: " + path + ", wanted " + Shown(entry) + "\n";
        else if (!(found->second == entry))
            differences += "changed: " + path + ", wanted " + Shown(entry) + ", found "
                + Shown(found->second) + "\n";
    }
    for (const auto& [path, entry] : actual) {
        if (!expected.contains(path))
            differences += "unexpected: " + path + ", " + Shown(entry) + "\n";
    }
    return differences;
}
