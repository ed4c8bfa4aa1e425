// For tests: a fresh directory of a test's own, removed with everything in
// it when the test is done.
#pragma once

#include <cstdlib>
#include <filesystem>
#ifdef _WIN32
#include <random>
#endif
#include <stdexcept>
#include <string>
#include <system_error>

// Removes a directory with everything in it. Tests may leave directories
// without write or search permission, which would keep their contents from
// being removed, so the owner gets them back first.
inline void RemoveScratch(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    for (auto it = std::filesystem::recursive_directory_iterator(path, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (!it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path, ignored);
}

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it
// when the value goes out of scope. mkdtemp gives every test process a name
// of its own, so that tests run in parallel never meet.
struct TempDir {
#ifdef _WIN32
    // Windows has no mkdtemp: a random name, taken only when the directory
    // is made by this call.
    explicit TempDir(const std::string& prefix = "romlist-test")
    {
        std::random_device random;
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::filesystem::path candidate
                = base / (prefix + "-" + std::to_string(random()));
            if (std::filesystem::create_directory(candidate)) {
                path = candidate.generic_string();
                return;
            }
        }
        throw std::runtime_error("no fresh directory under " + base.string());
    }
#else
    explicit TempDir(const std::string& prefix = "romlist-test")
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/"
            + prefix + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed for " + pattern);
        path = pattern;
    }
#endif
    ~TempDir()
    {
        RemoveScratch(path);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string path;
    std::string operator/(const std::string& name) const
    {
        return path + "/" + name;
    }
};
