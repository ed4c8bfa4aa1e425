// For unit tests on either host: what an action writes on the process's
// standard error, which goes to a file of its own meanwhile.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

inline std::string StandardErrorOf(const std::function<void()>& action)
{
    std::FILE* file = std::tmpfile();
    if (file == nullptr)
        return "(no file for standard error)";
#ifdef _WIN32
    // The program writes to the handle Windows keeps as standard error.
    const HANDLE saved = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))));
    action();
    SetStdHandle(STD_ERROR_HANDLE, saved);
#else
    const int saved = dup(STDERR_FILENO);
    dup2(fileno(file), STDERR_FILENO);
    action();
    dup2(saved, STDERR_FILENO);
    close(saved);
#endif
    std::string written;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;)
        written += static_cast<char>(c);
    std::fclose(file);
    return written;
}
