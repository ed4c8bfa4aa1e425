// For tests: whole files read and written past the program's own file
// layer, and whether anything stands at a path.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>

// Throws when the file cannot be read: a test that expects bytes where there
// is no file has failed, and says so.
inline std::string ReadBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// The bytes as the whole of the file; throws when they cannot be written.
inline void WriteBytes(const std::string& path, std::string_view bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

// lstat, so that a dangling link counts as there.
inline bool PathExists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// What stands at a path: its bytes, "-> target" for a symbolic link (never
// followed: a link to /dev/full must not be read), else its kind; nothing
// when nothing stands there. Only a regular file is opened: a FIFO would
// wait for a writer.
inline std::optional<std::string> EntryState(const std::string& path)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    if (S_ISREG(info.st_mode))
        return ReadBytes(path);
    if (S_ISLNK(info.st_mode)) {
        std::error_code ignored;
        return "-> " + std::filesystem::read_symlink(path, ignored).string();
    }
    return S_ISFIFO(info.st_mode) ? "<fifo>"
        : S_ISSOCK(info.st_mode)  ? "<socket>"
        : S_ISDIR(info.st_mode)   ? "<directory>"
                                  : "<device>";
}

// The directory with every missing parent.
inline void MakeDirectory(const std::string& path)
{
    std::filesystem::create_directories(path);
}

// Bytes whose value tells their position, so that bytes read from the wrong
// place, or a piece lost, show.
inline std::string PatternBytes(std::size_t length)
{
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 4096 + 1);
    return bytes;
}
