// For tests on either host: an environment variable set or unset for the
// length of a test, and put back as it stood when the value goes.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/drive_variable.h"

#ifdef _WIN32
inline std::wstring WideOfUtf8(const std::string& text)
{
    std::wstring wide(text.size(), L'\0');
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           wide.data(), static_cast<int>(wide.size()));
    wide.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    return wide;
}
#endif

// The variable's value, or nothing when it is unset. On Windows the
// process's own environment is asked, in UTF-8.
inline std::optional<std::string> EnvironmentValue(const std::string& name)
{
#ifdef _WIN32
    const std::wstring wideName = WideOfUtf8(name);
    std::wstring value(32768, L'\0');
    SetLastError(ERROR_SUCCESS);
    const DWORD length
        = GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND)
        return std::nullopt;
    value.resize(length);
    std::string text(value.size() * 3, '\0');
    const int bytes
        = WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(value.size()), text.data(),
                              static_cast<int>(text.size()), nullptr, nullptr);
    text.resize(static_cast<std::size_t>(bytes > 0 ? bytes : 0));
    return text;
#else
    const char* value = std::getenv(name.c_str());
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
#endif
}

// Sets the variable to value (UTF-8), or unsets it with nothing. Windows
// keeps two copies: the C runtime's (getenv, _wgetenv), which it took at
// start and which SetEnvironmentVariableW does not reach, and the
// process's own (GetEnvironmentVariableW); both are set. The runtime holds
// no empty variable (an empty value unsets it there), so a set but empty
// variable is one only in the process's own environment.
inline void SetEnvironmentValue(const std::string& name, const std::optional<std::string>& value)
{
#ifdef _WIN32
    const std::wstring wideName = WideOfUtf8(name);
    const std::wstring wideValue = value ? WideOfUtf8(*value) : std::wstring();
    _wputenv_s(wideName.c_str(), wideValue.c_str());
    SetEnvironmentVariableW(wideName.c_str(), value ? wideValue.c_str() : nullptr);
#else
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
#endif
    // The run reads a drive's variable once (on Windows): the next name
    // must see the value set here.
    ForgetDriveVariables();
}

// The variable as a test sets it, put back as it was found when the value
// goes.
struct EnvironmentKept {
    std::string name;
    std::optional<std::string> found;

    explicit EnvironmentKept(std::string variable, const std::optional<std::string>& value)
        : name(std::move(variable))
        , found(EnvironmentValue(name))
    {
        SetEnvironmentValue(name, value);
    }
    ~EnvironmentKept() { SetEnvironmentValue(name, found); }
    EnvironmentKept(const EnvironmentKept&) = delete;
    EnvironmentKept& operator=(const EnvironmentKept&) = delete;

    void Set(const std::optional<std::string>& value) const { SetEnvironmentValue(name, value); }
};
