// DOS names to host paths on arbitrary names. The target works in a private
// directory that holds a few entries in mixed letter case, and every drive
// it maps stands for that directory (or one below it), so that nothing
// outside is ever looked at: a name that starts at the host root, or that
// holds a ".." component, only goes through BuildHostName, which makes no
// host call. Nothing is ever created or deleted through a fuzzed name.
//
// Properties: a name that must be refused (empty, "*", "?", NUL, more than
// 255 bytes) is refused with 64, and an unmapped drive with 68, by
// BuildHostName and by DosOpen, with no host call; any other name gives the
// path the rules spell (base, then the non-empty components joined by "/"),
// still with no host call; the letter-case resolution gives the path that
// the rules choose from the entries present, scans no directory when the
// exact spelling exists, and DosOpen opens exactly when that path exists,
// and otherwise reports 53 (its directory exists) or 76; a name that needs
// the listing of a directory that may not be listed is refused (75).
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/fatal.h"
#include "fuzz_support.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/letter_case.h"

namespace {

// Drives Q (no variable) and Z (an empty one) are not mapped; D is spelled
// with trailing slashes, E stands for the DATA directory.
std::string driveBase[26];

void MakeFile(const char* name)
{
    WriteBytes(name, "x");
}

void SetUp()
{
    const std::string& top = EnterPrivateDirectory();
    MakeDirectory("DATA");
    MakeDirectory("DATA/MWORK");
    MakeFile("DATA/MWORK/FAREA.DAT");
    MakeDirectory("LISTS");
    MakeDirectory("Lists");
    MakeFile("LISTS/cd1.lst");
    MakeFile("Lists/Cd2.Lst");
    MakeDirectory("mixed");
    MakeFile("mixed/b.TXT");
    MakeFile("mixed/B.txt");
    MakeFile("mixed/a.txt");
    MakeFile("cd1.lst");
    MakeFile("CD1.LST");
    MakeFile("Cd3.lst");
    MakeFile("romlist.cfg");
    MakeFile("a b");
    // Entered but not listed, for any user but root: only the exact and the
    // capitals spellings can be found in it.
    MakeDirectory("Locked");
    MakeFile("Locked/FILE.TXT");
    MakeFile("Locked/Mixed.Txt");
    if (chmod("Locked", 0333) != 0)
        std::abort();
    MakeFile("r\xE9sum\xE9");
    for (int i = 0; i < 26; ++i) {
        const char letter = static_cast<char>('A' + i);
        std::string variable = std::string("ROMLIST_DRIVE_") + letter;
        std::string value = top;
        if (letter == 'D')
            value += "//";
        if (letter == 'E')
            value += "/DATA";
        if (letter == 'Q') {
            unsetenv(variable.c_str());
            continue;
        }
        if (letter == 'Z')
            value.clear();
        setenv(variable.c_str(), value.c_str(), 1);
        driveBase[i] = letter == 'D' ? top : value;
    }
}

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

char Capital(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameLetters(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Capital(a[i]) != Capital(b[i]))
            return false;
    }
    return true;
}

std::vector<std::string_view> Components(std::string_view rest)
{
    std::vector<std::string_view> components;
    std::size_t i = 0;
    while (i < rest.size()) {
        if (IsSeparator(rest[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < rest.size() && !IsSeparator(rest[end]))
            ++end;
        components.push_back(rest.substr(i, end - i));
        i = end;
    }
    return components;
}

void Append(std::string& path, std::string_view component)
{
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += component;
}

bool Exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// The spelling the rules choose for a component that does not exist as
// spelled: the all-capitals one if present (looked up directly, so it is
// found where the directory may not be listed), else the first match in
// byte order from the listing; empty when nothing matches. A listing that
// is refused sets refused: the name cannot be told from a missing one.
std::string ChooseSpelling(const std::string& directory, std::string_view component, bool& refused)
{
    std::string capitals(component);
    std::transform(capitals.begin(), capitals.end(), capitals.begin(), Capital);
    std::string capitalsPath = directory;
    Append(capitalsPath, capitals);
    if (Exists(capitalsPath))
        return capitals;
    DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) {
        refused = errno != ENOENT && errno != ENOTDIR;
        return {};
    }
    std::vector<std::string> matches;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != ".." && SameLetters(name, component))
            matches.emplace_back(name);
    }
    closedir(dir);
    // std::string compares its bytes as unsigned char: byte order.
    std::sort(matches.begin(), matches.end());
    return matches.empty() ? std::string() : matches.front();
}

std::string ResolveHere(const std::string& base, const std::vector<std::string_view>& components,
                        bool& refused)
{
    std::string path = base;
    bool matching = true;
    refused = false;
    for (std::string_view component : components) {
        const std::string directory = path;
        Append(path, component);
        if (!matching || component == "." || component == ".." || Exists(path))
            continue;
        const std::string spelling = ChooseSpelling(directory, component, refused);
        if (refused)
            return path;
        path = directory;
        if (spelling.empty()) {
            Append(path, component);
            matching = false;
        } else {
            Append(path, spelling);
        }
    }
    return path;
}

bool DirectoryOfLastExists(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "."
        : slash == 0                                         ? "/"
                                                             : path.substr(0, slash);
    struct stat info;
    return stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void CheckRefusedOpen(std::string_view name, ErrorNumber expected)
{
    const uint64_t before = TotalHostCalls();
    Handle handle = noHandle;
    FUZZ_CHECK(DosOpen(name, Access::readOnly, FileUse::input, handle) == expected);
    FUZZ_CHECK(handle == noHandle);
    FUZZ_CHECK(TotalHostCalls() == before);
}

void CheckCaseComparison(std::string_view name)
{
    FUZZ_CHECK(SameIgnoringCase(name, name));
    std::string toggled(name);
    bool high = false;
    for (char& c : toggled) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            c = static_cast<char>(c ^ 0x20);
    }
    FUZZ_CHECK(SameIgnoringCase(name, toggled) && SameIgnoringCase(toggled, name));
    for (char& c : toggled) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            c = static_cast<char>(c ^ 0x20);
            high = true;
            break;
        }
    }
    if (high)
        FUZZ_CHECK(!SameIgnoringCase(name, toggled));
    FUZZ_CHECK(!SameIgnoringCase(name, std::string(name) + "x"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const bool ready = (SetUp(), true);
    (void)ready;
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    CheckCaseComparison(name);

    HostName built;
    const uint64_t before = TotalHostCalls();
    const ErrorNumber result = BuildHostName(name, built);
    FUZZ_CHECK(TotalHostCalls() == before);

    const bool refused = name.empty() || name.size() > 255
        || name.find_first_of(std::string_view("*?\0", 3)) != std::string_view::npos;
    if (refused) {
        FUZZ_CHECK(result == ErrorNumber::badFileName);
        CheckRefusedOpen(name, ErrorNumber::badFileName);
        return 0;
    }
    FUZZ_CHECK(result != ErrorNumber::badFileName);

    std::string base;
    std::string_view rest = name;
    const bool drive = name.size() >= 2 && name[1] == ':'
        && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
    if (drive) {
        const int index = Capital(name[0]) - 'A';
        if (driveBase[index].empty()) {
            FUZZ_CHECK(result == ErrorNumber {68});
            CheckRefusedOpen(name, ErrorNumber {68});
            return 0;
        }
        base = driveBase[index];
        rest.remove_prefix(2);
    } else if (IsSeparator(name[0])) {
        base = "/";
    }
    FUZZ_CHECK(result == ErrorNumber::none);
    const std::vector<std::string_view> components = Components(rest);
    std::string expected = base;
    for (std::string_view component : components)
        Append(expected, component);
    FUZZ_CHECK(built.path == expected);
    FUZZ_CHECK(built.baseLength == base.size());

    // Only names that stay inside the private directory go further.
    if (base == "/" || std::find(components.begin(), components.end(), "..") != components.end())
        return 0;

    bool refusedListing = false;
    const std::string chosen = ResolveHere(base, components, refusedListing);
    std::string resolved;
    const uint64_t scansBefore = CountHostCalls().scan;
    const ErrorNumber listError = ResolveLetterCase(built, resolved);
    FUZZ_CHECK((listError != ErrorNumber::none) == refusedListing);
    if (!refusedListing) {
        FUZZ_CHECK(resolved == chosen);
        FUZZ_CHECK(resolved.size() == built.path.size() && SameIgnoringCase(resolved, built.path));
    }
    if (Exists(built.path))
        FUZZ_CHECK(CountHostCalls().scan == scansBefore);

    Handle handle = noHandle;
    const ErrorNumber opened = DosOpen(name, Access::readOnly, FileUse::input, handle);
    if (refusedListing) {
        FUZZ_CHECK(opened == ErrorNumber {75});
        FUZZ_CHECK(handle == noHandle);
    } else if (Exists(chosen)) {
        FUZZ_CHECK(opened == ErrorNumber::none);
        FUZZ_CHECK(handle >= 5 && handle < 5 + maxOpenFiles);
        DosClose(handle);
        FUZZ_CHECK(handle == noHandle);
    } else {
        FUZZ_CHECK(
            opened
            == (DirectoryOfLastExists(chosen) ? ErrorNumber::fileNotFound : ErrorNumber {76}));
        FUZZ_CHECK(handle == noHandle);
    }
    return 0;
}
