#include "platform/dos_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/dos_path.h"
#include "platform/failure_note.h"
#include "platform/host_error.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/interrupted.h"
#include "platform/posix/letter_case.h"
#include "platform/posix/passing_refusal.h"

namespace {

// A file by its device and inode, which is how a hard link shows.
using Identity = FileIdentity;

Identity IdentityOf(const struct stat& info)
{
    return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino), true};
}

struct OpenFile {
    int fd = -1; // -1: the slot is free
    uint64_t position = 0;
    Access access = Access::readOnly;
    FileUse use = FileUse::input;
    bool written = false;
    bool stream = false; // the device knows no positions (a terminal, a pipe)
    Identity identity;   // a list's, from its open or its create
    NotedPath path;      // the host path it was opened by, for a failure's note
    // While set, that path is a name cache's spelling, which path does not
    // hold yet: it is copied only when the spelling is built anew.
    const std::string* pathIn = nullptr;
};

// DOS hands out handles from 5 up, after its five standard handles.
constexpr Handle firstHandle = 5;
OpenFile openFiles[maxOpenFiles];

constexpr int openFlags = O_CLOEXEC | O_NOCTTY;

// A record file is opened without waiting: a FIFO opened read-only or
// write-only would otherwise wait for the other end, before it could be
// refused.
constexpr int recordFlags = O_NONBLOCK;

// A list never follows a link in its last component and never waits for a
// FIFO's reader; on the regular file it must be, O_NONBLOCK changes nothing.
constexpr int listOpenFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | openFlags;
constexpr int listCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | openFlags;

// The files that no list may be: the kept files, and every list opened in
// this run as it stood (two list names that are one file would give the
// earlier list the later CD's lines). A list the run made is its own and
// is not looked at; a list the run deleted is forgotten, as its inode may
// come back for a new file.
Identity kept[2];
std::vector<Identity> listsOfTheRun;

// The names that the file services took apart last, two of them. The
// program opens the same name over and over (the area file once per record
// read), and every CD's list is opened, set against the area file and
// deleted between the area file's records, so they are kept from call to
// call, the area file's apart from any other (a list's name never pushes it
// out):
// - spelled is the host path built from dosName with the drive directory
//   drive; it stands for a new call's name only while valid is set and both
//   are the same (a changed ROMLIST_DRIVE_X makes it a new name), and a
//   build that fails leaves it not valid;
// - resolved is storage only, for the letter-case resolution of spelled: it
//   means something only within the call that filled it, which hands it on
//   by what it returns;
// - the strings keep their storage, so a name opened again costs no
//   allocation.
struct NameCache {
    std::string dosName;
    std::string drive;
    bool valid = false;
    HostName spelled;
    std::string resolved;
};
enum class NameKind { areaFile, other };
NameCache names[2];
// The name of the call being made, one of the two.
NameCache* lastName = &names[1];

// The host path an open file was opened by.
inline std::string_view PathOf(const OpenFile& file)
{
    return file.pathIn != nullptr ? std::string_view(*file.pathIn) : NotedText(file.path);
}

// Before a cache's spelling is built anew: the open files opened by it
// copy it into their own storage.
void NoteOpenPathsOf(const std::string& spelling)
{
    for (OpenFile& file : openFiles) {
        if (file.fd >= 0 && file.pathIn == &spelling) {
            SetNotedPath(file.path, spelling);
            file.pathIn = nullptr;
        }
    }
}

// Whether DosOpen's last refusal was a lease that outlasted its break time.
bool refusalWasALease = false;

// What was wrong with a name that BuildHostName refused, in static storage.
const char* RefusedNameText(std::string_view dosName, ErrorNumber error)
{
    if (error != ErrorNumber::badFileName) {
        static char unsetDrive[] = "the variable ROMLIST_DRIVE_? is unset or empty";
        constexpr std::size_t letter = std::string_view("the variable ROMLIST_DRIVE_").size();
        const char drive = dosName[0];
        unsetDrive[letter]
            = drive >= 'a' && drive <= 'z' ? static_cast<char>(drive - 'a' + 'A') : drive;
        return unsetDrive;
    }
    if (dosName.empty())
        return "an empty name";
    if (dosName.size() > 255)
        return "a name longer than 255 bytes";
    return "a name that holds *, ? or a NUL byte";
}

// The spelled host name of dosName, built unless it is the last one: the
// check is all that a record read pays, the build is apart from it.
ErrorNumber BuildNewSpelled(std::string_view dosName, std::string_view driveText, NameKind kind);

inline bool IsCached(const NameCache& cache, std::string_view dosName, std::string_view driveText)
{
    // Sizes first, then the bytes: no call for an empty drive text.
    return cache.valid && dosName.size() == cache.dosName.size()
        && driveText.size() == cache.drive.size()
        && std::memcmp(dosName.data(), cache.dosName.data(), dosName.size()) == 0
        && (driveText.empty()
            || std::memcmp(driveText.data(), cache.drive.data(), driveText.size()) == 0);
}

inline ErrorNumber BuildSpelled(std::string_view dosName, NameKind kind = NameKind::other)
{
    const char* drive = DriveDirectory(dosName);
    const std::string_view driveText = drive == nullptr ? std::string_view() : drive;
    if (IsCached(*lastName, dosName, driveText))
        return ErrorNumber::none;
    return BuildNewSpelled(dosName, driveText, kind);
}

[[gnu::noinline]] ErrorNumber BuildNewSpelled(std::string_view dosName, std::string_view driveText,
                                              NameKind kind)
{
    for (NameCache& cache : names) {
        if (IsCached(cache, dosName, driveText)) {
            lastName = &cache;
            return ErrorNumber::none;
        }
    }
    lastName = &names[kind == NameKind::areaFile ? 0 : 1];
    lastName->valid = false;
    NoteOpenPathsOf(lastName->spelled.path);
    if (ErrorNumber error = BuildHostName(dosName, lastName->spelled); error != ErrorNumber::none)
        return NoteWhatWasWrong(error, dosName, RefusedNameText(dosName, error));
    lastName->dosName.assign(dosName);
    lastName->drive.assign(driveText);
    lastName->valid = true;
    return ErrorNumber::none;
}

OpenFile* FindOpenFile(Handle handle)
{
    // One comparison for both bounds: a handle below the first wraps round.
    const unsigned index = static_cast<unsigned>(handle) - static_cast<unsigned>(firstHandle);
    if (index >= static_cast<unsigned>(maxOpenFiles))
        return nullptr;
    OpenFile& file = openFiles[index];
    return file.fd < 0 ? nullptr : &file;
}

int FreeSlot()
{
    for (int i = 0; i < maxOpenFiles; ++i) {
        if (openFiles[i].fd < 0)
            return i;
    }
    return -1;
}

constexpr const char* tableFull = "no free handle: 16 files are open";

// Field by field: the path's storage is neither cleared nor copied whole. A
// path that is a name cache's spelling (the area file's, opened at every
// record read) is kept by pointer, not copied.
[[gnu::noinline]] void CopyPath(OpenFile& file, std::string_view path)
{
    file.pathIn = nullptr;
    SetNotedPath(file.path, path);
}

inline Handle TakeSlot(int slot, int fd, Access access, FileUse use, const std::string& path,
                       Identity identity = {})
{
    OpenFile& file = openFiles[slot];
    file.fd = fd;
    file.position = 0;
    file.access = access;
    file.use = use;
    file.written = false;
    file.stream = false;
    file.identity = identity;
    if (&path == &names[0].spelled.path || &path == &names[1].spelled.path)
        file.pathIn = &path;
    else
        CopyPath(file, path);
    return firstHandle + slot;
}

// The host calls, through the table and made again when interrupted; an
// open without blocking also waits out a lease being given up.
int HostOpen(const std::string& path, int flags, mode_t mode = 0)
{
    return OpenWaitingOutLeases(path.c_str(), flags, mode);
}

int HostLstat(const std::string& path, struct stat& info)
{
    return MadeAgainWhenInterrupted([&] { return host.lstat(path.c_str(), &info); });
}

int HostStat(const std::string& path, struct stat& info)
{
    return MadeAgainWhenInterrupted([&] { return host.stat(path.c_str(), &info); });
}

int HostFstat(int fd, struct stat& info)
{
    return MadeAgainWhenInterrupted([&] { return host.fstat(fd, &info); });
}

int HostClose(int fd)
{
    return ClosedEvenWhenInterrupted([&] { return host.close(fd); });
}

// The delete's directory, opened only to be named by the calls that follow
// (no read right on it is needed where the host has O_PATH).
#if defined(O_PATH)
constexpr int directoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
constexpr int directoryFlags = O_SEARCH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int directoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

int HostOpenDirectory(const char* path)
{
    return MadeAgainWhenInterrupted([&] { return host.open(path, directoryFlags, 0); });
}

int HostLstatAt(int directory, const char* name, struct stat& info)
{
    return MadeAgainWhenInterrupted(
        [&] { return host.fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW); });
}

int HostUnlinkAt(int directory, const char* name)
{
    return RemovedMadeAgainWhenInterrupted([&] { return host.unlinkat(directory, name, 0); });
}

// The failures after which another spelling of the name may still exist.
bool IsMissing(int error)
{
    return error == ENOENT || error == ENOTDIR;
}

// What OpenExisting found: the open file (error 0), or the host error and
// the path it concerns, or a name refused because a listing it needed did
// not come to its end (refused). A missing file's path is the name resolved
// afresh: the spelling found for each component that exists, the name's own
// for the rest, which is where a new file of that name belongs.
struct Found {
    int fd = -1;
    int error = 0;
    const std::string* path = nullptr;
    ErrorNumber refused = ErrorNumber::none;
};

Found OpenResolved(int flags, int error);

// Opens the existing file that the last spelled name stands for, without
// creating anything: first the remembered resolution, else the exact
// spelling, and only when that is missing the letter-case resolution. A
// remembered path that has gone missing is forgotten, never used again.
inline Found OpenExisting(int flags)
{
    const HostName& spelled = lastName->spelled;
    if (const std::string* remembered = RememberedResolution(spelled)) {
        if (const int fd = HostOpen(*remembered, flags); fd >= 0)
            return {fd, 0, remembered};
        if (const int error = errno; !IsMissing(error))
            return {-1, error, remembered};
        ForgetResolution(spelled);
    }
    if (const int fd = HostOpen(spelled.path, flags); fd >= 0)
        return {fd, 0, &spelled.path};
    const int error = errno;
    if (!IsMissing(error))
        return {-1, error, &spelled.path};
    return OpenResolved(flags, error);
}

// The rest of OpenExisting, apart so that a record read's open stays small:
// the exact spelling is missing.
[[gnu::noinline]] Found OpenResolved(int flags, int error)
{
    const HostName& spelled = lastName->spelled;
    // An open that follows a link says ENOENT for a symbolic link to
    // nothing too, and that is an entry of the exact spelling: the name,
    // missing. So only then is the exact spelling looked at once more,
    // without following, before the capitals and the listing (which a
    // directory of mode 0333 refuses). A directory that may not be listed,
    // or whose listing failed, cannot tell "missing" from "spelled
    // otherwise": the name is refused, so that nothing is created beside a
    // file that could not be seen.
    const bool exactMissing = error != ENOENT || (flags & O_NOFOLLOW) != 0;
    std::string& resolved = lastName->resolved;
    if (const ErrorNumber listError = ResolveLetterCase(spelled, resolved, exactMissing);
        listError != ErrorNumber::none)
        return {-1, 0, &spelled.path, listError};
    if (resolved == spelled.path)
        return {-1, error, &resolved};
    const int fd = HostOpen(resolved, flags);
    const int openError = fd >= 0 ? 0 : errno;
    // An entry that refuses this access mode still names the file: the next
    // access mode tried must not pay for the resolution again.
    if (!IsMissing(openError))
        RememberResolution(spelled, resolved);
    return {fd, openError, &resolved};
}

bool SameFile(const Identity& identity, const struct stat& info)
{
    return identity.known && identity.device == static_cast<uint64_t>(info.st_dev)
        && identity.inode == static_cast<uint64_t>(info.st_ino);
}

bool IsKept(const struct stat& info)
{
    for (const Identity& identity : kept) {
        if (SameFile(identity, info))
            return true;
    }
    for (const Identity& identity : listsOfTheRun) {
        if (SameFile(identity, info))
            return true;
    }
    return false;
}

// Whether the open list is a regular file of its own, looked at before
// anything is cut or written: none and its identity, else the error number.
ErrorNumber CheckList(int fd, const std::string& path, Identity& identity)
{
    struct stat info;
    if (HostFstat(fd, info) != 0)
        return ErrorNumberOfHostError(errno, HostOperation::open, path);
    if (!S_ISREG(info.st_mode))
        return NoteWhatWasWrong(MapOsError(DosCode::accessDenied), path,
                                "a list that is not a regular file");
    if (IsKept(info))
        return NoteWhatWasWrong(MapOsError(DosCode::accessDenied), path,
                                "a list that is the area file, romlist.cfg or another list of "
                                "the run (a hard link)");
    identity = IdentityOf(info);
    return ErrorNumber::none;
}

// A list deleted by the run is no longer one of its lists: its inode may
// come back for a new file.
void ForgetListOfTheRun(const struct stat& info)
{
    for (Identity& identity : listsOfTheRun) {
        if (SameFile(identity, info))
            identity = Identity {};
    }
}

// A list's name refused for what it stands for: a symbolic link (ELOOP
// under O_NOFOLLOW; a loop on the way stays path not found), or a FIFO that
// no reader holds, a socket or a device without its driver (ENXIO). None of
// these may be written as a list, whatever the host calls it.
ErrorNumber ListOpenError(int error, const std::string& path)
{
    if (error == ENXIO)
        return NoteWhatWasWrong(MapOsError(DosCode::accessDenied), path,
                                "a list that is a FIFO, a socket or a device");
    if (error == ELOOP) {
        struct stat info;
        if (HostLstat(path, info) == 0 && S_ISLNK(info.st_mode))
            return NoteWhatWasWrong(MapOsError(DosCode::accessDenied), path,
                                    "a list that is a symbolic link");
    }
    return ErrorNumberOfHostError(error, HostOperation::open, path);
}

constexpr const char* withoutPositions = "a FIFO or a socket, with no records to read";
constexpr const char* readOnlyHandle = "a write through a handle open for reading only";
constexpr const char* writeOnlyHandle
    = "a read through a handle open for writing only (the file may be written, not read)";
constexpr const char* notOpen = "a handle that is not open";

// A record file refused by the open because it is a socket (or a FIFO
// without the other end): access denied, as for any file without positions.
ErrorNumber RecordOpenError(int error, const std::string& path)
{
    if (error == ENXIO) {
        struct stat info;
        if (HostStat(path, info) == 0 && (S_ISSOCK(info.st_mode) || S_ISFIFO(info.st_mode)))
            return NoteWhatWasWrong(MapOsError(DosCode::accessDenied), path, withoutPositions);
    }
    return ErrorNumberOfHostError(error, HostOperation::open, path);
}

// The write of 0 bytes: cuts a regular file at the position; on a device
// (or any other kind of file) it does nothing, as on DOS. The kind is
// looked at only when the cut is refused, so a regular file costs one call.
// Apart from the close of a file that is not output, which it would otherwise
// weigh down with the room of its fstat.
[[gnu::noinline]] ErrorNumber Cut(OpenFile& file)
{
    if (file.access == Access::readOnly)
        return NoteWhatWasWrong(MapOsError(DosCode::accessDenied), PathOf(file), readOnlyHandle);
    file.written = true;
    const int result = MadeAgainWhenInterrupted(
        [&] { return host.ftruncate(file.fd, static_cast<off_t>(file.position)); });
    if (result == 0)
        return ErrorNumber::none;
    const int error = errno;
    if (error == EINVAL) {
        struct stat info;
        if (HostFstat(file.fd, info) == 0 && !S_ISREG(info.st_mode))
            return ErrorNumber::none;
    }
    return ErrorNumberOfHostError(error, HostOperation::write, PathOf(file));
}

// The fstat of the handle's file.
ErrorNumber StatOfHandle(Handle handle, struct stat& info)
{
    const OpenFile* file = FindOpenFile(handle);
    if (file == nullptr)
        return NoteWhatWasWrong(MapOsError(DosCode::invalidHandle), {}, notOpen);
    if (HostFstat(file->fd, info) != 0)
        return ErrorNumberOfHostError(errno, HostOperation::read, PathOf(*file));
    return ErrorNumber::none;
}

ErrorNumber CloseOpenFile(OpenFile& file)
{
    ErrorNumber first = ErrorNumber::none;
    if (file.use == FileUse::output)
        first = Cut(file);
    if (HostClose(file.fd) != 0 && first == ErrorNumber::none)
        first = ErrorNumberOfHostError(
            errno, file.written ? HostOperation::write : HostOperation::read, PathOf(file));
    file.fd = -1;
    return first;
}

// A path as its directory and its last component, for the calls made in
// that directory; the storage is kept from delete to delete.
struct InDirectory {
    std::string directory;
    const char* name = nullptr;
};
InDirectory pinned;

void SplitPath(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    // One '.' filled in, not the literal copied: GCC 12 at -O3 takes that
    // copy for an overlap (-Wrestrict).
    if (slash == std::string::npos)
        pinned.directory.assign(1, '.');
    else
        pinned.directory.assign(path, 0, slash == 0 ? 1 : slash);
    pinned.name = path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

// The delete's directory, kept open from one delete to the next with the
// identity it had at its open: a run's lists lie in one directory, and the
// stat of its path (one call) tells whether the path names it still, where
// an open and a close anew would take two. The kept descriptor holds the
// directory's inode, which no other directory can take meanwhile. A path
// that names another directory now, or none, is opened anew.
struct KeptDirectory {
    std::string path;
    int fd = -1;
    Identity identity;
};
KeptDirectory keptDirectory;

void CloseKeptDirectory()
{
    if (keptDirectory.fd >= 0)
        HostClose(keptDirectory.fd);
    keptDirectory.fd = -1;
}

// The delete's directory pinned: the kept one while its path names it, else
// opened anew and kept, unless its identity cannot be read (then it serves
// this delete only: the look decides nothing but the keeping). -1 with
// errno when it cannot be opened.
int PinDirectory()
{
    struct stat info;
    if (keptDirectory.fd >= 0 && keptDirectory.path == pinned.directory
        && HostStat(pinned.directory, info) == 0 && SameFile(keptDirectory.identity, info))
        return keptDirectory.fd;
    CloseKeptDirectory();
    const int directory = HostOpenDirectory(pinned.directory.c_str());
    if (directory >= 0 && HostFstat(directory, info) == 0) {
        keptDirectory.path.assign(pinned.directory);
        keptDirectory.fd = directory;
        keptDirectory.identity = IdentityOf(info);
    }
    return directory;
}

// The look of the delete: path's directory pinned into directory (from now
// on a directory swapped for another cannot change what the name names),
// then the entry looked at in it. 0, or -1 with errno; directory is -1 when
// it could not be opened.
int LookPinned(const std::string& path, int& directory, struct stat& info)
{
    SplitPath(path);
    directory = PinDirectory();
    if (directory < 0)
        return -1;
    return HostLstatAt(directory, pinned.name, info);
}

// A directory pinned for one delete only is closed; the kept one stays.
void Unpin(int& directory)
{
    if (directory >= 0 && directory != keptDirectory.fd)
        HostClose(directory);
    directory = -1;
}

} // namespace

ErrorNumber DosOpen(std::string_view dosName, Access access, FileUse use, Handle& handle)
{
    refusalWasALease = false;
    if (ErrorNumber error
        = BuildSpelled(dosName, use == FileUse::records ? NameKind::areaFile : NameKind::other);
        error != ErrorNumber::none)
        return error;
    const int slot = FreeSlot();
    if (slot < 0)
        return NoteWhatWasWrong(MapOsError(DosCode::tooManyOpenFiles), dosName, tableFull);
    const int mode = access == Access::readWrite ? O_RDWR
        : access == Access::writeOnly            ? O_WRONLY
                                                 : O_RDONLY;
    const bool records = use == FileUse::records;
    const Found found = OpenExisting(mode | openFlags | (records ? recordFlags : 0));
    if (found.refused != ErrorNumber::none)
        return found.refused;
    if (found.error != 0) {
        // A record file is opened without blocking, so that its EAGAIN is
        // a lease that was waited out for its whole break time.
        refusalWasALease = records && (found.error == EAGAIN || found.error == EWOULDBLOCK);
        return records ? RecordOpenError(found.error, *found.path)
                       : ErrorNumberOfHostError(found.error, HostOperation::open, *found.path);
    }
    handle = TakeSlot(slot, found.fd, access, use, *found.path);
    return ErrorNumber::none;
}

bool DosRefusalWasALease()
{
    return refusalWasALease;
}

ErrorNumber DosOpenList(std::string_view dosName, Handle& handle)
{
    if (ErrorNumber error = BuildSpelled(dosName); error != ErrorNumber::none)
        return error;
    const int slot = FreeSlot();
    if (slot < 0)
        return NoteWhatWasWrong(MapOsError(DosCode::tooManyOpenFiles), dosName, tableFull);
    // An existing file is opened as it is, in whatever spelling it has; a
    // plain O_CREAT of the exact spelling would make a second file beside
    // one that differs only in case.
    const Found found = OpenExisting(listOpenFlags);
    if (found.refused != ErrorNumber::none)
        return found.refused;
    if (found.error == 0) {
        // A hard link to the area file would be emptied with the list, and
        // a device written from its first byte: nothing is cut or written
        // before this look.
        Identity identity;
        if (const ErrorNumber refused = CheckList(found.fd, *found.path, identity);
            refused != ErrorNumber::none) {
            HostClose(found.fd);
            return refused;
        }
        listsOfTheRun.push_back(identity);
        handle
            = TakeSlot(slot, found.fd, Access::writeOnly, FileUse::output, *found.path, identity);
        return ErrorNumber::none;
    }
    if (!IsMissing(found.error))
        return ListOpenError(found.error, *found.path);
    // A missing file's path is the name resolved afresh, so a new file gets
    // the name's own spelling only where nothing matched. O_EXCL: a link
    // that appeared meanwhile is not followed, nor a file taken over; a
    // file made here is the list's own.
    const std::string& newPath = *found.path;
    const int fd = HostOpen(newPath, listCreateFlags, 0666);
    if (fd < 0)
        return ErrorNumberOfHostError(errno, HostOperation::open, newPath);
    if (newPath != lastName->spelled.path)
        RememberResolution(lastName->spelled, newPath);
    // Its identity, so that its delete can tell whether its name still
    // names it (one call per new list, none per record).
    struct stat info;
    if (HostFstat(fd, info) != 0) {
        const int error = errno;
        HostClose(fd);
        return ErrorNumberOfHostError(error, HostOperation::open, newPath);
    }
    handle = TakeSlot(slot, fd, Access::writeOnly, FileUse::output, newPath, IdentityOf(info));
    return ErrorNumber::none;
}

ErrorNumber DosCreateNew(std::string_view dosName)
{
    if (ErrorNumber error = BuildSpelled(dosName, NameKind::areaFile); error != ErrorNumber::none)
        return error;
    const HostName& spelled = lastName->spelled;
    std::string& resolved = lastName->resolved;
    if (const ErrorNumber listError = ResolveLetterCase(spelled, resolved);
        listError != ErrorNumber::none)
        return listError;
    const int fd = HostOpen(resolved, O_WRONLY | O_CREAT | O_EXCL | openFlags, 0666);
    if (fd < 0)
        return errno == EEXIST ? ErrorNumber::none
                               : ErrorNumberOfHostError(errno, HostOperation::open, resolved);
    if (resolved != spelled.path)
        RememberResolution(spelled, resolved);
    if (HostClose(fd) != 0)
        return ErrorNumberOfHostError(errno, HostOperation::read, resolved);
    return ErrorNumber::none;
}

ErrorNumber DosRead(Handle handle, void* buffer, uint32_t count, uint32_t& got)
{
    got = 0;
    OpenFile* file = FindOpenFile(handle);
    if (file == nullptr)
        return NoteWhatWasWrong(MapOsError(DosCode::invalidHandle), {}, notOpen);
    // The access mode is checked here, as DOS checks it, so that reading a
    // write-only handle is access denied and not the host's EBADF.
    if (file->access == Access::writeOnly)
        return NoteWhatWasWrong(MapOsError(DosCode::accessDenied), PathOf(*file), writeOnlyHandle);
    // A host may hand the bytes over in pieces (FUSE, a network file
    // system, a signal): only a read of 0 says the end of the file is there.
    const auto piece = [&](std::size_t done) {
        char* at = static_cast<char*>(buffer) + done;
        return file->stream
            ? host.read(file->fd, at, count - done)
            : host.pread(file->fd, at, count - done, static_cast<off_t>(file->position + done));
    };
    // One place for the transfer, so that it is inlined into a record's read;
    // a file found to have no positions goes round once more as a stream.
    Transfer read;
    for (;;) {
        read = ContinuedUntilWhole(count, piece);
        if (read.error != ESPIPE || read.done != 0 || file->stream)
            break;
        if (file->use == FileUse::records)
            return NoteWhatWasWrong(MapOsError(DosCode::accessDenied), PathOf(*file),
                                    withoutPositions);
        file->stream = true;
    }
    if (read.error != 0)
        return ErrorNumberOfHostError(read.error, HostOperation::read, PathOf(*file));
    got = static_cast<uint32_t>(read.done);
    file->position += got;
    return ErrorNumber::none;
}

ErrorNumber DosWrite(Handle handle, const void* buffer, uint32_t count)
{
    OpenFile* file = FindOpenFile(handle);
    if (file == nullptr)
        return NoteWhatWasWrong(MapOsError(DosCode::invalidHandle), {}, notOpen);
    if (count == 0)
        return Cut(*file);
    if (file->access == Access::readOnly)
        return NoteWhatWasWrong(MapOsError(DosCode::accessDenied), PathOf(*file), readOnlyHandle);
    file->written = true;
    const auto piece = [&](std::size_t done) {
        const char* from = static_cast<const char*>(buffer) + done;
        return file->stream
            ? host.write(file->fd, from, count - done)
            : host.pwrite(file->fd, from, count - done, static_cast<off_t>(file->position + done));
    };
    Transfer written = ContinuedUntilWhole(count, piece);
    if (written.error == ESPIPE && written.done == 0 && !file->stream) {
        file->stream = true;
        written = ContinuedUntilWhole(count, piece);
    }
    file->position += written.done;
    if (written.error != 0)
        return ErrorNumberOfHostError(written.error, HostOperation::write, PathOf(*file));
    // A write that stores nothing while bytes remain is a full disk that
    // says so only this way.
    if (written.done < count)
        return NoteWhatWasWrong(ErrorNumber::diskFull, PathOf(*file),
                                "a write that stored nothing: the disk is full");
    return ErrorNumber::none;
}

void DosSeek(Handle handle, uint64_t position)
{
    if (OpenFile* file = FindOpenFile(handle))
        file->position = position;
}

uint64_t DosPosition(Handle handle)
{
    const OpenFile* file = FindOpenFile(handle);
    return file != nullptr ? file->position : 0;
}

ErrorNumber DosFileLength(Handle handle, uint64_t& length)
{
    struct stat info;
    if (ErrorNumber error = StatOfHandle(handle, info); error != ErrorNumber::none)
        return error;
    length = static_cast<uint64_t>(info.st_size);
    return ErrorNumber::none;
}

ErrorNumber DosDelete(std::string_view dosName, const FileIdentity& written)
{
    if (ErrorNumber error = BuildSpelled(dosName); error != ErrorNumber::none)
        return error;
    const HostName& spelled = lastName->spelled;
    std::string& resolved = lastName->resolved;
    const std::string* remembered = RememberedResolution(spelled);
    resolved = remembered != nullptr ? *remembered : spelled.path;
    int directory = -1;
    struct stat info;
    if (LookPinned(resolved, directory, info) != 0) {
        const int error = errno;
        Unpin(directory);
        if (!IsMissing(error))
            return ErrorNumberOfHostError(error, HostOperation::remove, resolved);
        ForgetResolution(spelled);
        const bool exactMissing = remembered == nullptr;
        if (const ErrorNumber listError = ResolveLetterCase(spelled, resolved, exactMissing);
            listError != ErrorNumber::none)
            return listError;
        if (exactMissing && resolved == spelled.path)
            return ErrorNumberOfHostError(error, HostOperation::remove, resolved);
        if (LookPinned(resolved, directory, info) != 0) {
            const int againError = errno;
            Unpin(directory);
            return ErrorNumberOfHostError(againError, HostOperation::remove, resolved);
        }
    }
    // Only a regular file matches, as only a normal file matched on DOS.
    ErrorNumber refused = ErrorNumber::none;
    if (!S_ISREG(info.st_mode))
        refused = NoteWhatWasWrong(MapOsError(DosCode::noMoreFiles), resolved,
                                   "not a regular file, so not a list to delete");
    // The list directory, or a directory on its way, may have been replaced
    // since the list was written: a name that names another file now is
    // never deleted for it. The unlink is made in the directory looked in,
    // so a swap after the look cannot bring a stranger under the name.
    else if (!SameFile(written, info))
        refused = NoteWhatWasWrong(MapOsError(DosCode::accessDenied), resolved,
                                   "the name names another file now than the list written, "
                                   "so it is not deleted");
    else if (HostUnlinkAt(directory, pinned.name) != 0)
        refused = ErrorNumberOfHostError(errno, HostOperation::remove, resolved);
    Unpin(directory);
    if (refused != ErrorNumber::none)
        return refused;
    ForgetResolution(spelled);
    ForgetListOfTheRun(info);
    return ErrorNumber::none;
}

ErrorNumber DosKeepFromLists(Handle handle, KeptFile which)
{
    struct stat info;
    if (ErrorNumber error = StatOfHandle(handle, info); error != ErrorNumber::none)
        return error;
    if (FindOpenFile(handle)->use == FileUse::records
        && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)))
        return NoteWhatWasWrong(MapOsError(DosCode::accessDenied), PathOf(*FindOpenFile(handle)),
                                withoutPositions);
    kept[static_cast<int>(which)] = IdentityOf(info);
    return ErrorNumber::none;
}

ErrorNumber DosKeepNamedFromList(std::string_view dosName, KeptFile which, Handle& list)
{
    OpenFile* file = FindOpenFile(list);
    if (file == nullptr)
        return NoteWhatWasWrong(MapOsError(DosCode::invalidHandle), {}, notOpen);
    const Identity listIdentity = file->identity;
    Identity& identity = kept[static_cast<int>(which)];
    identity = Identity {};
    // A name that stands for nothing now is no report here: the file's own
    // open says what is wrong with it.
    if (BuildSpelled(dosName, which == KeptFile::areaFile ? NameKind::areaFile : NameKind::other)
        != ErrorNumber::none)
        return ErrorNumber::none;
    const HostName& spelled = lastName->spelled;
    const std::string* remembered = RememberedResolution(spelled);
    struct stat info;
    if (HostStat(remembered != nullptr ? *remembered : spelled.path, info) != 0) {
        // Another spelling may be the file now, as its next open would find.
        if (!IsMissing(errno))
            return ErrorNumber::none;
        std::string& resolved = lastName->resolved;
        if (ResolveLetterCase(spelled, resolved, remembered == nullptr) != ErrorNumber::none
            || HostStat(resolved, info) != 0)
            return ErrorNumber::none;
    }
    identity = IdentityOf(info);
    if (!SameFile(listIdentity, info))
        return ErrorNumber::none;
    // Closed as it is: the cut of an output file's close would empty it.
    HostClose(file->fd);
    file->fd = -1;
    list = noHandle;
    return NoteWhatWasWrong(MapOsError(DosCode::accessDenied), PathOf(*file),
                            "a list that is the area file (a hard link)");
}

void ForgetKeptFiles()
{
    for (Identity& identity : kept)
        identity = Identity {};
    listsOfTheRun.clear();
    CloseKeptDirectory();
}

ErrorNumber DosClose(Handle& handle)
{
    if (handle == noHandle)
        return ErrorNumber::none;
    OpenFile* file = FindOpenFile(handle);
    handle = noHandle;
    if (file == nullptr)
        return NoteWhatWasWrong(MapOsError(DosCode::invalidHandle), {}, notOpen);
    return CloseOpenFile(*file);
}

ErrorNumber DosNoteWhatWasWrong(Handle handle, ErrorNumber number, const char* what)
{
    const OpenFile* file = FindOpenFile(handle);
    return NoteWhatWasWrong(number, file != nullptr ? PathOf(*file) : std::string_view(), what);
}

void CloseAllFiles()
{
    for (OpenFile& file : openFiles) {
        if (file.fd >= 0)
            CloseOpenFile(file);
    }
    CloseKeptDirectory();
}

FileIdentity DosIdentity(Handle handle)
{
    const OpenFile* file = FindOpenFile(handle);
    return file != nullptr ? file->identity : FileIdentity {};
}

int HostDescriptor(Handle handle)
{
    const OpenFile* file = FindOpenFile(handle);
    return file != nullptr ? file->fd : -1;
}
