/*
 * Turns a DOS name into a host path by text alone. A refused name ends the work first; then a
 * drive or a leading separator gives the base, and the remaining components are appended with "/"
 * between them. Letter case, "." and ".." pass through unchanged. The one input besides the name
 * is the drive's variable.
 */
#include "platform/dos_path.h"

#include "platform/drive_variable.h"

namespace {

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

char ToCapital(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

void AppendComponent(std::string& path, std::string_view component)
{
    // An empty path gets no separator, so a relative name stays relative; "/" gets no second one,
    // so "/" and "x" give "/x".
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += component;
}

std::string_view NextComponent(std::string_view dosName, std::size_t& position)
{
    while (position < dosName.size() && IsSeparator(dosName[position]))
        ++position;
    const std::size_t start = position;
    while (position < dosName.size() && !IsSeparator(dosName[position]))
        ++position;
    // At the end of the name start equals its size, which substr accepts, so the result is empty
    // and ends the loop in BuildHostName.
    return dosName.substr(start, position - start);
}

bool HasDrive(std::string_view dosName)
{
    return dosName.size() >= 2 && dosName[1] == ':' && IsLetter(dosName[0]);
}

const char* DriveDirectory(std::string_view dosName)
{
    if (!HasDrive(dosName))
        return nullptr;
    return DriveVariable(ToCapital(dosName[0]));
}

bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ToCapital(a[i]) != ToCapital(b[i]))
            return false;
    }
    return true;
}

bool IsRefusedDosName(std::string_view dosName)
{
    // A NUL would cut the name short on the host and open another file than
    // the one named.
    return dosName.empty() || dosName.size() > maxDosNameLength
        || dosName.find_first_of(std::string_view("*?\0", 3)) != std::string_view::npos;
}

ErrorNumber BuildHostName(std::string_view dosName, HostName& name)
{
    // Refused before anything else.
    if (IsRefusedDosName(dosName))
        return ErrorNumber::badFileName;

    name.path.clear();
    std::string_view rest = dosName;
    if (HasDrive(dosName)) {
        const char* directory = DriveDirectory(dosName);
        if (directory == nullptr || *directory == '\0')
            return MapOsError(DosCode::invalidDrive);
        std::string_view base(directory);
        // Stops at one character so that a root directory survives: "/srv/q//" becomes "/srv/q",
        // but "/" stays.
        while (base.size() > 1 && base.back() == '/')
            base.remove_suffix(1);
        name.path.assign(base);
        // NextComponent skips a separator after the drive, so "Q:x" and "Q:\x" give the same path.
        rest.remove_prefix(2);
    } else if (IsSeparator(dosName[0])) {
        // The path is empty here; an assign of "/" makes GCC 12 warn of an
        // overlap (-Wrestrict) that cannot happen.
        name.path.push_back('/');
    }
    // Taken before any component is appended: 6 for "/srv/q".
    name.baseLength = name.path.size();

    std::size_t position = 0;
    for (std::string_view part = NextComponent(rest, position); !part.empty();
         part = NextComponent(rest, position))
        AppendComponent(name.path, part);
    return ErrorNumber::none;
}
