#include "platform/dos_path.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "common/fatal.h"
#include "platform/host_error.h"

namespace {

constexpr std::size_t maxDosNameLength = 255;

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

char ToCapital(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Byte order: the bytes compared as unsigned values.
bool ByteLess(std::string_view a, std::string_view b)
{
    const int order = std::memcmp(a.data(), b.data(), a.size() < b.size() ? a.size() : b.size());
    return order < 0 || (order == 0 && a.size() < b.size());
}

void AppendComponent(std::string& path, std::string_view component)
{
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += component;
}

bool EntryExists(const std::string& path)
{
    struct stat info;
    ++hostCalls.stat;
    return fstatat(AT_FDCWD, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// Looks through the directory for the spelling of component: the capitals
// spelling when that entry exists, else the first matching entry in byte
// order. The exact spelling, should it have appeared meanwhile, wins.
bool FindSpelling(const std::string& directory, std::string_view component, std::string& spelling)
{
    ++hostCalls.scan;
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr)
        return false;
    std::string capitals(component);
    for (char& c : capitals)
        c = ToCapital(c);
    bool capitalsFound = false;
    bool firstFound = false;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view entryName(entry->d_name);
        if (entryName == "." || entryName == ".." || !SameIgnoringCase(entryName, component))
            continue;
        if (entryName == component) {
            spelling.assign(entryName);
            closedir(dir);
            return true;
        }
        if (entryName == capitals)
            capitalsFound = true;
        else if (!firstFound || ByteLess(entryName, spelling)) {
            spelling.assign(entryName);
            firstFound = true;
        }
    }
    closedir(dir);
    if (capitalsFound)
        spelling = capitals;
    return capitalsFound || firstFound;
}

struct Resolution {
    HostName spelled;
    std::string resolved;
    bool used = false;
};

// A handful: the program opens two names over and over (the area file and
// the current list file).
constexpr int rememberedCount = 4;
Resolution remembered[rememberedCount];
int nextRemembered = 0;

Resolution* FindRemembered(const HostName& spelled)
{
    for (Resolution& r : remembered) {
        if (r.used && r.spelled.baseLength == spelled.baseLength && r.spelled.path == spelled.path)
            return &r;
    }
    return nullptr;
}

} // namespace

bool HasDrive(std::string_view dosName)
{
    return dosName.size() >= 2 && dosName[1] == ':' && IsLetter(dosName[0]);
}

const char* DriveDirectory(std::string_view dosName)
{
    if (!HasDrive(dosName))
        return nullptr;
    char variable[] = "ROMLIST_DRIVE_X";
    variable[sizeof variable - 2] = ToCapital(dosName[0]);
    return std::getenv(variable);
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

int BuildHostName(std::string_view dosName, HostName& name)
{
    // Refused before anything else: a NUL would cut the name short on the
    // host and open another file than the one named.
    if (dosName.empty() || dosName.size() > maxDosNameLength
        || dosName.find_first_of(std::string_view("*?\0", 3)) != std::string_view::npos)
        return errorBadFileName;

    name.path.clear();
    std::string_view rest = dosName;
    if (HasDrive(dosName)) {
        const char* directory = DriveDirectory(dosName);
        if (directory == nullptr || *directory == '\0')
            return MapOsError(dosCodeInvalidDrive);
        std::string_view base(directory);
        while (base.size() > 1 && base.back() == '/')
            base.remove_suffix(1);
        name.path.assign(base);
        rest.remove_prefix(2);
    } else if (IsSeparator(dosName[0])) {
        name.path.assign("/");
    }
    name.baseLength = name.path.size();

    std::size_t position = 0;
    while (position < rest.size()) {
        if (IsSeparator(rest[position])) {
            ++position;
            continue;
        }
        std::size_t end = position;
        while (end < rest.size() && !IsSeparator(rest[end]))
            ++end;
        AppendComponent(name.path, rest.substr(position, end - position));
        position = end;
    }
    return 0;
}

void ResolveLetterCase(const HostName& name, std::string& resolved)
{
    const std::string_view components = std::string_view(name.path).substr(name.baseLength);

    // The deepest directory that exists as spelled is looked for from the
    // bottom up: a name is resolved because its exact spelling failed, and
    // usually only its last component is missing, so one look finds it.
    std::size_t exactLength = components.size(); // of components, spelled as they exist
    for (;;) {
        const std::size_t slash = components.rfind('/', exactLength == 0 ? 0 : exactLength - 1);
        exactLength = slash == std::string_view::npos ? 0 : slash;
        if (exactLength == 0)
            break;
        resolved.assign(name.path, 0, name.baseLength + exactLength);
        if (EntryExists(resolved))
            break;
    }
    resolved.assign(name.path, 0, name.baseLength + exactLength);

    bool matching = true;
    std::string directory;
    std::string spelling;
    std::size_t position = exactLength;
    while (position < components.size()) {
        if (components[position] == '/') {
            ++position;
            continue;
        }
        std::size_t end = components.find('/', position);
        if (end == std::string_view::npos)
            end = components.size();
        const std::string_view component = components.substr(position, end - position);
        position = end;

        const std::size_t directoryLength = resolved.size();
        AppendComponent(resolved, component);
        if (!matching || component == "." || component == "..")
            continue;
        if (EntryExists(resolved))
            continue;
        directory.assign(directoryLength == 0
                             ? std::string_view(".")
                             : std::string_view(resolved).substr(0, directoryLength));
        if (FindSpelling(directory, component, spelling))
            resolved.replace(resolved.size() - component.size(), component.size(), spelling);
        else
            matching = false; // nothing below a missing entry can exist
    }
}

const std::string* RememberedResolution(const HostName& spelled)
{
    const Resolution* r = FindRemembered(spelled);
    return r == nullptr ? nullptr : &r->resolved;
}

void RememberResolution(const HostName& spelled, std::string_view resolvedPath)
{
    Resolution* r = FindRemembered(spelled);
    if (r == nullptr) {
        r = &remembered[nextRemembered];
        nextRemembered = (nextRemembered + 1) % rememberedCount;
        r->spelled.path.assign(spelled.path);
        r->spelled.baseLength = spelled.baseLength;
        r->used = true;
    }
    r->resolved.assign(resolvedPath);
}

void ForgetResolution(const HostName& spelled)
{
    if (Resolution* r = FindRemembered(spelled))
        r->used = false;
}
