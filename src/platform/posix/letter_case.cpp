#include "platform/posix/letter_case.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/host_error.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/interrupted.h"

namespace {

// Byte order: the bytes compared as unsigned values.
bool ByteLess(std::string_view a, std::string_view b)
{
    const int order = std::memcmp(a.data(), b.data(), a.size() < b.size() ? a.size() : b.size());
    return order < 0 || (order == 0 && a.size() < b.size());
}

bool EntryExists(const std::string& path)
{
    struct stat info;
    const int result = MadeAgainWhenInterrupted(
        [&] { return host.fstatat(AT_FDCWD, path.c_str(), &info, AT_SYMLINK_NOFOLLOW); });
    return result == 0;
}

// Where the look for one component in its directory ended.
enum class Look {
    found,       // spelling holds the entry's name
    missing,     // no entry matches: the component keeps its spelling
    noDirectory, // the directory itself is missing, or no directory
    refused,     // the listing was refused or failed (listError holds the error number)
};

// The next entry, or nullptr at the listing's true end and when reading it
// failed (error then holds why). An interrupted read left the listing where
// it was: it is read again.
const dirent* NextEntry(DIR* dir, int& error)
{
    const dirent* entry = MadeAgainWhenInterrupted([&] {
        errno = 0;
        return host.readdir(dir);
    });
    if (entry == nullptr)
        error = errno;
    return entry;
}

// 0, or the error of the close.
int CloseListing(DIR* dir)
{
    return ClosedEvenWhenInterrupted([&] { return host.closedir(dir); }) != 0 ? errno : 0;
}

// Goes through the directory's listing for component: the exact spelling
// and then the capitals, should either have appeared since they were looked
// up, else the first matching entry in byte order. Only the listing's true
// end says that no other spelling exists: a listing that cannot be opened,
// read to its end or closed (EIO from a failing disk, ESTALE from a stale
// mount) refuses the name with its error, so that nothing is created beside
// an entry the run could not see.
Look ListForSpelling(const std::string& directory, std::string_view component,
                     std::string_view capitals, std::string& spelling, ErrorNumber& listError)
{
    const char* listed = directory.empty() ? "." : directory.c_str();
    DIR* dir = MadeAgainWhenInterrupted([&] { return host.opendir(listed); });
    if (dir == nullptr) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return Look::noDirectory;
        listError = ErrorNumberOfHostError(error, HostOperation::open, listed);
        return Look::refused;
    }
    bool capitalsFound = false;
    bool firstFound = false;
    bool exactFound = false;
    int error = 0;
    while (const dirent* entry = NextEntry(dir, error)) {
        const std::string_view entryName(entry->d_name);
        if (entryName == "." || entryName == ".." || !SameIgnoringCase(entryName, component))
            continue;
        if (entryName == component) {
            spelling.assign(entryName);
            exactFound = true;
            break;
        }
        if (entryName == capitals)
            capitalsFound = true;
        else if (!firstFound || ByteLess(entryName, spelling)) {
            spelling.assign(entryName);
            firstFound = true;
        }
    }
    if (const int closeError = CloseListing(dir); error == 0)
        error = closeError;
    if (error != 0) {
        listError = ErrorNumberOfHostError(error, HostOperation::read, listed);
        return Look::refused;
    }
    if (exactFound)
        return Look::found;
    if (capitalsFound)
        spelling.assign(capitals);
    return capitalsFound || firstFound ? Look::found : Look::missing;
}

// The spelling of component in directory: the exact one is looked up
// directly, then the directory is listed, where the all-capitals spelling
// is preferred among the entries that match. The capitals are looked up
// directly only when the listing is refused: a directory that may be
// entered but not listed (mode 0333) still gives the exact and the capitals
// spelling, as a lookup needs no right to list it; any other spelling is
// then unknown and the name is refused. exactMissing: the caller has just
// seen the exact spelling missing.
Look LookUp(const std::string& directory, std::string_view component, bool exactMissing,
            std::string& probe, std::string& spelling, ErrorNumber& listError)
{
    if (!exactMissing) {
        probe.assign(directory);
        AppendComponent(probe, component);
        if (EntryExists(probe)) {
            spelling.assign(component);
            return Look::found;
        }
    }
    std::string capitals(component);
    for (char& c : capitals)
        c = ToCapital(c);
    const Look listed = ListForSpelling(directory, component, capitals, spelling, listError);
    if (listed != Look::refused || capitals == component)
        return listed;
    probe.assign(directory);
    AppendComponent(probe, capitals);
    if (!EntryExists(probe))
        return Look::refused;
    spelling.assign(capitals);
    return Look::found;
}

bool IsDots(std::string_view component)
{
    return component == "." || component == "..";
}

// The components of a host name after its base, with where each ends in the
// name's path. A name of at most 255 bytes has at most 128 of them.
struct Components {
    static constexpr int max = maxDosNameLength / 2 + 1;
    std::string_view parts[max];
    std::size_t ends[max];
    int count = 0;
};

// false for a name with more components than that: it is not resolved.
bool SplitComponents(const HostName& name, Components& components)
{
    components.count = 0;
    for (std::size_t position = name.baseLength; position < name.path.size();) {
        if (name.path[position] == '/') {
            ++position;
            continue;
        }
        std::size_t end = name.path.find('/', position);
        if (end == std::string::npos)
            end = name.path.size();
        if (components.count == Components::max)
            return false;
        components.parts[components.count]
            = std::string_view(name.path).substr(position, end - position);
        components.ends[components.count++] = end;
        position = end;
    }
    return true;
}

// What one resolution works in: the directory looked in, the path probed,
// the spelling found, and the error number of a listing refused.
struct Scratch {
    std::string directory;
    std::string probe;
    std::string spelling;
    ErrorNumber listError = ErrorNumber::none;
};

// The first phase, from the bottom up: the deepest component whose
// directory, as spelled, gives an answer. A name is resolved because its
// exact spelling failed, and usually only its last component is missing, so
// the first look finds it. A directory that the listing finds missing sends
// the look one level up; no stat is made of it first. level is the
// component's index, and scratch holds its directory and spelling.
Look FindDeepestAnswer(const HostName& name, const Components& components, bool exactMissing,
                       Scratch& scratch, int& level)
{
    const int last = components.count - 1;
    for (level = last; level >= 0; --level) {
        if (IsDots(components.parts[level]))
            continue;
        scratch.directory.assign(name.path, 0,
                                 level == 0 ? name.baseLength : components.ends[level - 1]);
        const Look look
            = LookUp(scratch.directory, components.parts[level], exactMissing && level == last,
                     scratch.probe, scratch.spelling, scratch.listError);
        if (look != Look::noDirectory)
            return look;
    }
    return Look::noDirectory;
}

// The second phase, down again from the component found at level: each one
// below it is looked up in the directory as now spelled, until one matches
// nothing; from there on every component keeps its spelling. Returns none
// or the error number of a listing refused.
ErrorNumber ResolveBelow(const Components& components, int level, std::string& resolved,
                         Scratch& scratch)
{
    resolved.assign(scratch.directory);
    AppendComponent(resolved, scratch.spelling);
    bool matching = true;
    for (int below = level + 1; below < components.count; ++below) {
        const std::string_view component = components.parts[below];
        if (!matching || IsDots(component)) {
            AppendComponent(resolved, component);
            continue;
        }
        scratch.directory.assign(resolved);
        const Look look = LookUp(scratch.directory, component, false, scratch.probe,
                                 scratch.spelling, scratch.listError);
        if (look == Look::refused)
            return scratch.listError;
        matching = look == Look::found;
        AppendComponent(resolved, matching ? std::string_view(scratch.spelling) : component);
    }
    return ErrorNumber::none;
}

struct Resolution {
    HostName spelled;
    std::string resolved;
    bool used = false;
};

// The remembered resolutions: spelled names whose host spelling differs
// from the one built (doc/design.md section 1). The rules:
// - a handful, taken in turn, the oldest replaced: the program opens two
//   names over and over (the area file and the current list file);
// - keyed by the spelled name, its path and its base;
// - a first guess only: the caller that finds a remembered path missing
//   (ENOENT, ENOTDIR) forgets it and resolves afresh, so a stale path is
//   never used twice; a delete forgets the resolution of what it removed;
// - a resolution is remembered by its caller once it names an existing
//   entry, or a file just created.
struct ResolutionMemory {
    static constexpr int size = 4;
    Resolution entries[size];
    int next = 0; // the entry a new resolution takes
    // Whether any entry was ever used: in the usual library every name is
    // spelled as it exists, and a record read looks at none of the entries.
    bool anyUsed = false;
};
ResolutionMemory remembered;

Resolution* FindRemembered(const HostName& spelled)
{
    if (!remembered.anyUsed)
        return nullptr;
    for (Resolution& r : remembered.entries) {
        if (r.used && r.spelled.baseLength == spelled.baseLength && r.spelled.path == spelled.path)
            return &r;
    }
    return nullptr;
}

} // namespace

ErrorNumber ResolveLetterCase(const HostName& name, std::string& resolved, bool exactMissing)
{
    resolved.assign(name.path);
    Components components;
    if (!SplitComponents(name, components) || components.count == 0)
        return ErrorNumber::none;
    Scratch scratch;
    int level = -1;
    const Look look = FindDeepestAnswer(name, components, exactMissing, scratch, level);
    if (look == Look::refused)
        return scratch.listError;
    if (look != Look::found)
        return ErrorNumber::none; // nothing matches: every component keeps its spelling
    return ResolveBelow(components, level, resolved, scratch);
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
        r = &remembered.entries[remembered.next];
        remembered.next = (remembered.next + 1) % ResolutionMemory::size;
        r->spelled.path.assign(spelled.path);
        r->spelled.baseLength = spelled.baseLength;
        r->used = true;
        remembered.anyUsed = true;
    }
    r->resolved.assign(resolvedPath);
}

void ForgetResolution(const HostName& spelled)
{
    if (Resolution* r = FindRemembered(spelled))
        r->used = false;
}
