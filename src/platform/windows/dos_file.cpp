#include "platform/dos_file.h"

#include <string>
#include <vector>
#include <windows.h>

#include "platform/dos_path.h"
#include "platform/failure_note.h"
#include "platform/host_error.h"
#include "platform/windows/host_calls.h"
#include "platform/windows/wide_path.h"

namespace {

struct FileSlot {
    HANDLE handle = INVALID_HANDLE_VALUE; // INVALID_HANDLE_VALUE: the slot is free
    uint64_t position = 0;
    Access access = Access::readOnly;
    FileUse use = FileUse::input;
    bool written = false;
    FileIdentity identity; // a list's, as it was opened or made
    NotedPath path;        // the same for a failure's note, in UTF-8
};

constexpr Handle firstHandle = 5;
FileSlot openFiles[maxOpenFiles];

// The DOS "deny none": another program may read, write, rename or delete
// the file meanwhile, as on DOS and on POSIX; the run excludes nobody.
constexpr DWORD denyNone = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The files that no list may be, and every list of the run (two list names
// that are one file would give the earlier list the later CD's lines).
FileIdentity kept[2];
std::vector<FileIdentity> listsOfTheRun;

// The names that the file services took apart last, two of them: the
// area file is opened once per record read, and every CD's list is opened,
// set against the area file and deleted by name between its records. The
// area file's name and any other are kept apart, so that the lists' names
// never push it out; a name whole as written is built only once while it is
// kept.
struct NameCache {
    std::string dosName;
    std::string drive;
    bool valid = false;
    WindowsName name;
};
enum class NameKind { areaFile, other };
NameCache names[2];
// The name of the call being made, one of the two.
NameCache* lastName = &names[1];

bool IsCached(const NameCache& cache, std::string_view dosName, std::string_view driveText)
{
    // A name that the current directory completes is made whole afresh:
    // the directory may have changed since.
    return cache.valid && cache.name.whole && dosName == cache.dosName && driveText == cache.drive;
}

ErrorNumber BuildName(std::string_view dosName, NameKind kind = NameKind::other)
{
    const char* drive = DriveDirectory(dosName);
    const std::string_view driveText = drive == nullptr ? std::string_view() : drive;
    for (NameCache& cache : names) {
        if (IsCached(cache, dosName, driveText)) {
            lastName = &cache;
            return ErrorNumber::none;
        }
    }
    lastName = &names[kind == NameKind::areaFile ? 0 : 1];
    lastName->valid = false;
    if (ErrorNumber error = BuildWindowsName(dosName, lastName->name); error != ErrorNumber::none)
        return error;
    lastName->dosName.assign(dosName);
    lastName->drive.assign(driveText);
    lastName->valid = true;
    return ErrorNumber::none;
}

FileSlot* FindOpenFile(Handle handle)
{
    if (handle < firstHandle || handle >= firstHandle + maxOpenFiles)
        return nullptr;
    FileSlot& file = openFiles[handle - firstHandle];
    return file.handle == INVALID_HANDLE_VALUE ? nullptr : &file;
}

int FreeSlot()
{
    for (int i = 0; i < maxOpenFiles; ++i) {
        if (openFiles[i].handle == INVALID_HANDLE_VALUE)
            return i;
    }
    return -1;
}

Handle TakeSlot(int slot, HANDLE handle, Access access, FileUse use, FileIdentity identity = {})
{
    FileSlot& file = openFiles[slot];
    file.handle = handle;
    file.position = 0;
    file.access = access;
    file.use = use;
    file.written = false;
    file.identity = identity;
    SetNotedPath(file.path, lastName->name.text);
    return firstHandle + slot;
}

ErrorNumber HostFailure(HostOperation operation, std::string_view path)
{
    return ErrorNumberOfHostError(static_cast<int>(GetLastError()), operation, path);
}

ErrorNumber Refused(std::string_view path, const char* what)
{
    return NoteWhatWasWrong(MapOsError(DosCode::accessDenied), path, what);
}

HANDLE Open(DWORD rights, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL)
{
    return host.CreateFileW(lastName->name.path.c_str(), rights, denyNone, nullptr, disposition,
                            flags, nullptr);
}

// A file by its volume serial number and file index, which is how a hard
// link shows on Windows: the identity's device and inode.
FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info)
{
    return {info.dwVolumeSerialNumber,
            (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, true};
}

bool SameFile(const FileIdentity& a, const FileIdentity& b)
{
    return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

bool IsKept(const FileIdentity& identity)
{
    for (const FileIdentity& other : kept) {
        if (SameFile(other, identity))
            return true;
    }
    for (const FileIdentity& other : listsOfTheRun) {
        if (SameFile(other, identity))
            return true;
    }
    return false;
}

// A file seen under another name of the run's is one file with it only
// when it has more than one name: two volumes may report the same serial
// number (cloned disks; Wine gives every volume 0), and then the file
// indexes of two files may agree too.
bool HasOtherNames(const BY_HANDLE_FILE_INFORMATION& info)
{
    return info.nNumberOfLinks > 1;
}

// Whether the file, opened as the reparse point itself, stands for a name
// elsewhere (a symbolic link, a junction, a mount point). Any other reparse
// point (a synced folder's cloud file, a deduplication or storage-tier
// stub) is a file-system filter's way of keeping the file itself. A tag
// that cannot be read is taken as a link: the list is then refused, never
// written elsewhere.
bool IsNameSurrogate(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& info)
{
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return false;
    FILE_ATTRIBUTE_TAG_INFO tag {};
    if (!host.GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag))
        return true;
    return IsReparseTagNameSurrogate(tag.ReparseTag);
}

// A list that a filter keeps as a reparse point is opened again without
// FILE_FLAG_OPEN_REPARSE_POINT, so that the filter serves its writes (a
// cloud file written around its filter would stay a placeholder of the old
// content). Taken only while the name still names the file looked at: a
// link put in its place between the two opens is not followed.
ErrorNumber OpenWhatItStandsFor(HANDLE& handle, std::string_view path,
                                BY_HANDLE_FILE_INFORMATION& info)
{
    const FileIdentity looked = IdentityOf(info);
    const HANDLE reopened = Open(GENERIC_WRITE, OPEN_EXISTING);
    if (reopened == INVALID_HANDLE_VALUE)
        return HostFailure(HostOperation::open, path);
    host.CloseHandle(handle);
    handle = reopened;
    if (!host.GetFileInformationByHandle(handle, &info))
        return HostFailure(HostOperation::open, path);
    if (!SameFile(IdentityOf(info), looked))
        return Refused(path, "a list whose name named another file at its second open");
    return ErrorNumber::none;
}

// Whether the open list is a disk file of its own, looked at before anything
// is cut or written: none and its identity, else the error number. The
// handle may be replaced by one of the file a filter's reparse point
// stands for; the caller closes whichever it holds on a refusal.
ErrorNumber CheckList(HANDLE& handle, std::string_view path, FileIdentity& identity)
{
    if (host.GetFileType(handle) != FILE_TYPE_DISK)
        return Refused(path, "a list that is a device, not a file");
    BY_HANDLE_FILE_INFORMATION info;
    if (!host.GetFileInformationByHandle(handle, &info))
        return HostFailure(HostOperation::open, path);
    if (IsNameSurrogate(handle, info))
        return Refused(path, "a list that is a symbolic link, a junction or a mount point");
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        if (const ErrorNumber error = OpenWhatItStandsFor(handle, path, info);
            error != ErrorNumber::none)
            return error;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return Refused(path, "a list that is a directory");
    identity = IdentityOf(info);
    if (HasOtherNames(info) && IsKept(identity))
        return Refused(path,
                       "a list that is the area file, romlist.cfg or another list of the "
                       "run (a hard link)");
    return ErrorNumber::none;
}

// A read at the position, continued until the count has come or the file
// ends: a network file system may hand a record over in pieces.
ErrorNumber ReadAt(FileSlot& file, void* buffer, uint32_t count, uint32_t& got)
{
    auto* bytes = static_cast<char*>(buffer);
    while (got < count) {
        const uint64_t at = file.position + got;
        OVERLAPPED where {};
        where.Offset = static_cast<DWORD>(at);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD n = 0;
        if (!host.ReadFile(file.handle, bytes + got, count - got, &n, &where)) {
            const DWORD error = GetLastError();
            if (error == ERROR_HANDLE_EOF)
                break;
            return ErrorNumberOfHostError(static_cast<int>(error), HostOperation::read,
                                          NotedText(file.path));
        }
        if (n == 0)
            break;
        got += n;
    }
    return ErrorNumber::none;
}

// The write of 0 bytes: the file ends at the position.
ErrorNumber Cut(FileSlot& file)
{
    if (file.access == Access::readOnly)
        return MapOsError(DosCode::accessDenied);
    file.written = true;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(file.position);
    if (!host.SetFilePointerEx(file.handle, at, nullptr, FILE_BEGIN)
        || !host.SetEndOfFile(file.handle))
        return HostFailure(HostOperation::write, NotedText(file.path));
    return ErrorNumber::none;
}

ErrorNumber CloseOpenFile(FileSlot& file)
{
    ErrorNumber first = ErrorNumber::none;
    if (file.use == FileUse::output)
        first = Cut(file);
    if (!host.CloseHandle(file.handle) && first == ErrorNumber::none)
        first = HostFailure(file.written ? HostOperation::write : HostOperation::read,
                            NotedText(file.path));
    file.handle = INVALID_HANDLE_VALUE;
    return first;
}

ErrorNumber InformationOf(Handle handle, BY_HANDLE_FILE_INFORMATION& info)
{
    const FileSlot* file = FindOpenFile(handle);
    if (file == nullptr)
        return MapOsError(DosCode::invalidHandle);
    if (!host.GetFileInformationByHandle(file->handle, &info))
        return HostFailure(HostOperation::read, NotedText(file->path));
    return ErrorNumber::none;
}

void ForgetListOfTheRun(const FileIdentity& identity)
{
    for (FileIdentity& other : listsOfTheRun) {
        if (SameFile(other, identity))
            other = FileIdentity {};
    }
}

// FileDispositionInfoEx, which mingw-w64's headers give only for a later
// Windows than the build names.
constexpr auto fileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

// Sets the file to be deleted. The POSIX semantics take the name away at
// the close even while another program (a scanner, a sync tool) holds the
// file open; a system or file system without them (older Windows, FAT,
// Wine) refuses them as not supported, and the plain disposition is set.
bool Dispose(HANDLE handle)
{
    FILE_DISPOSITION_INFO_EX posix {FILE_DISPOSITION_FLAG_DELETE
                                    | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS};
    if (host.SetFileInformationByHandle(handle, fileDispositionInfoEx, &posix, sizeof posix))
        return true;
    const DWORD error = GetLastError();
    if (error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED
        && error != ERROR_INVALID_FUNCTION)
        return false;
    FILE_DISPOSITION_INFO plain {TRUE};
    return host.SetFileInformationByHandle(handle, FileDispositionInfo, &plain, sizeof plain) != 0;
}

// Whether the file deleted is still there under its name after the close
// that was to remove it. The removal happens at the close and a refusal
// there (a directory whose entries may not be removed, under Wine) says
// nothing, so the name is opened again. The look shares nothing: a delete
// still pending behind another program's open (without the POSIX
// semantics) meets that program's handle, or Windows' refusal of a file
// being deleted, and the name goes when that program closes the file. A
// name that another file has taken meanwhile is not the list's.
bool IsLeftBehind(const FileIdentity& deleted)
{
    const HANDLE looked = host.CreateFileW(
        lastName->name.path.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (looked == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool same = host.GetFileInformationByHandle(looked, &info) != 0
        && SameFile(IdentityOf(info), deleted);
    host.CloseHandle(looked);
    return same;
}

DWORD RightsOf(Access access)
{
    return access == Access::readWrite ? GENERIC_READ | GENERIC_WRITE
        : access == Access::writeOnly  ? GENERIC_WRITE
                                       : GENERIC_READ;
}

} // namespace

ErrorNumber DosOpen(std::string_view dosName, Access access, FileUse use, Handle& handle)
{
    if (ErrorNumber error
        = BuildName(dosName, use == FileUse::records ? NameKind::areaFile : NameKind::other);
        error != ErrorNumber::none)
        return error;
    const int slot = FreeSlot();
    if (slot < 0)
        return MapOsError(DosCode::tooManyOpenFiles);
    // Another program's share mode that refuses this access is the DOS
    // sharing violation (32, error 70): the area file's open steps on to the
    // next mode, as DOS's order says.
    const HANDLE opened = Open(RightsOf(access), OPEN_EXISTING);
    if (opened == INVALID_HANDLE_VALUE)
        return HostFailure(HostOperation::open, lastName->name.text);
    handle = TakeSlot(slot, opened, access, use);
    return ErrorNumber::none;
}

ErrorNumber DosOpenList(std::string_view dosName, Handle& handle)
{
    if (ErrorNumber error = BuildName(dosName); error != ErrorNumber::none)
        return error;
    const int slot = FreeSlot();
    if (slot < 0)
        return MapOsError(DosCode::tooManyOpenFiles);
    const std::string_view path = lastName->name.text;
    // The reparse point itself, never what it points at: a link planted in
    // a list directory that others can write must not send the list
    // elsewhere.
    constexpr DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE opened = Open(GENERIC_WRITE, OPEN_EXISTING, flags);
    if (opened != INVALID_HANDLE_VALUE) {
        FileIdentity identity;
        if (const ErrorNumber refused = CheckList(opened, path, identity);
            refused != ErrorNumber::none) {
            host.CloseHandle(opened);
            return refused;
        }
        listsOfTheRun.push_back(identity);
        handle = TakeSlot(slot, opened, Access::writeOnly, FileUse::output, identity);
        return ErrorNumber::none;
    }
    if (GetLastError() != ERROR_FILE_NOT_FOUND)
        return HostFailure(HostOperation::open, path);
    // CREATE_NEW: a file or link that appeared meanwhile is not taken over.
    opened = Open(GENERIC_WRITE, CREATE_NEW, flags);
    if (opened == INVALID_HANDLE_VALUE)
        return HostFailure(HostOperation::open, path);
    // A list the run made is its own; its identity serves its delete.
    BY_HANDLE_FILE_INFORMATION info;
    FileIdentity identity;
    if (host.GetFileInformationByHandle(opened, &info))
        identity = IdentityOf(info);
    handle = TakeSlot(slot, opened, Access::writeOnly, FileUse::output, identity);
    return ErrorNumber::none;
}

ErrorNumber DosCreateNew(std::string_view dosName)
{
    if (ErrorNumber error = BuildName(dosName, NameKind::areaFile); error != ErrorNumber::none)
        return error;
    const HANDLE made = Open(GENERIC_WRITE, CREATE_NEW);
    if (made == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_EXISTS
            ? ErrorNumber::none
            : HostFailure(HostOperation::open, lastName->name.text);
    if (!host.CloseHandle(made))
        return HostFailure(HostOperation::read, lastName->name.text);
    return ErrorNumber::none;
}

ErrorNumber DosRead(Handle handle, void* buffer, uint32_t count, uint32_t& got)
{
    got = 0;
    FileSlot* file = FindOpenFile(handle);
    if (file == nullptr)
        return MapOsError(DosCode::invalidHandle);
    // Checked here, as DOS checks it; only a share mode of another
    // program's leaves a file open write-only.
    if (file->access == Access::writeOnly)
        return Refused(NotedText(file->path),
                       "a read through a handle opened write-only (another program refuses "
                       "reading)");
    const ErrorNumber error = ReadAt(*file, buffer, count, got);
    file->position += got;
    return error;
}

ErrorNumber DosWrite(Handle handle, const void* buffer, uint32_t count)
{
    FileSlot* file = FindOpenFile(handle);
    if (file == nullptr)
        return MapOsError(DosCode::invalidHandle);
    if (count == 0)
        return Cut(*file);
    if (file->access == Access::readOnly)
        return Refused(NotedText(file->path), "a write through a handle opened read-only");
    file->written = true;
    // Continued until every byte is stored; a write that stores nothing is
    // a full disk.
    const auto* bytes = static_cast<const char*>(buffer);
    uint32_t stored = 0;
    while (stored < count) {
        OVERLAPPED where {};
        where.Offset = static_cast<DWORD>(file->position);
        where.OffsetHigh = static_cast<DWORD>(file->position >> 32);
        DWORD n = 0;
        if (!host.WriteFile(file->handle, bytes + stored, count - stored, &n, &where))
            return HostFailure(HostOperation::write, NotedText(file->path));
        file->position += n;
        stored += n;
        if (n == 0)
            return NoteWhatWasWrong(ErrorNumber::diskFull, NotedText(file->path),
                                    "fewer bytes stored than written: the disk is full");
    }
    return ErrorNumber::none;
}

void DosSeek(Handle handle, uint64_t position)
{
    if (FileSlot* file = FindOpenFile(handle))
        file->position = position;
}

uint64_t DosPosition(Handle handle)
{
    const FileSlot* file = FindOpenFile(handle);
    return file != nullptr ? file->position : 0;
}

ErrorNumber DosFileLength(Handle handle, uint64_t& length)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (ErrorNumber error = InformationOf(handle, info); error != ErrorNumber::none)
        return error;
    length = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return ErrorNumber::none;
}

// CreateFileW waits for an oplock being broken itself: no refusal is a
// lease's.
bool DosRefusalWasALease()
{
    return false;
}

FileIdentity DosIdentity(Handle handle)
{
    const FileSlot* file = FindOpenFile(handle);
    return file != nullptr ? file->identity : FileIdentity {};
}

ErrorNumber DosDelete(std::string_view dosName, const FileIdentity& written)
{
    if (ErrorNumber error = BuildName(dosName); error != ErrorNumber::none)
        return error;
    const std::string_view path = lastName->name.text;
    // The entry itself is opened and looked at, and that very file deleted
    // (its disposition set): no other file can take the name between the
    // look and the delete.
    const HANDLE opened = Open(DELETE | FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS);
    if (opened == INVALID_HANDLE_VALUE)
        return HostFailure(HostOperation::remove, path);
    BY_HANDLE_FILE_INFORMATION info;
    ErrorNumber error = ErrorNumber::none;
    bool disposed = false;
    const bool looked = host.GetFileInformationByHandle(opened, &info) != 0;
    if (looked
        && ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0
            || IsNameSurrogate(opened, info))) {
        // Only a normal file matches, as on DOS.
        error = NoteWhatWasWrong(MapOsError(DosCode::noMoreFiles), path,
                                 "not a regular file, so not a list to delete");
    } else if (looked && !SameFile(written, IdentityOf(info))) {
        error = Refused(path, "the list's name names another file now, which is not deleted");
    } else if (!looked || !Dispose(opened)) {
        error = HostFailure(HostOperation::remove, path);
    } else {
        disposed = true;
    }
    host.CloseHandle(opened);
    if (!disposed)
        return error;
    if (IsLeftBehind(IdentityOf(info)))
        return Refused(path, "an empty list that is still there after its delete");
    ForgetListOfTheRun(IdentityOf(info));
    return ErrorNumber::none;
}

ErrorNumber DosKeepFromLists(Handle handle, KeptFile which)
{
    const FileSlot* file = FindOpenFile(handle);
    if (file == nullptr)
        return MapOsError(DosCode::invalidHandle);
    if (file->use == FileUse::records && host.GetFileType(file->handle) != FILE_TYPE_DISK)
        return Refused(NotedText(file->path), "not a disk file, with no records to read");
    BY_HANDLE_FILE_INFORMATION info;
    if (ErrorNumber error = InformationOf(handle, info); error != ErrorNumber::none)
        return error;
    kept[static_cast<int>(which)] = IdentityOf(info);
    return ErrorNumber::none;
}

ErrorNumber DosKeepNamedFromList(std::string_view dosName, KeptFile which, Handle& list)
{
    FileSlot* file = FindOpenFile(list);
    if (file == nullptr)
        return MapOsError(DosCode::invalidHandle);
    const FileIdentity listIdentity = file->identity;
    FileIdentity& identity = kept[static_cast<int>(which)];
    identity = FileIdentity {};
    // A name that stands for nothing now is no report here: the file's own
    // open says what is wrong with it.
    if (BuildName(dosName, which == KeptFile::areaFile ? NameKind::areaFile : NameKind::other)
        != ErrorNumber::none)
        return ErrorNumber::none;
    const HANDLE looked = Open(FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (looked == INVALID_HANDLE_VALUE)
        return ErrorNumber::none;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = host.GetFileInformationByHandle(looked, &info) != 0;
    host.CloseHandle(looked);
    if (!known)
        return ErrorNumber::none;
    identity = IdentityOf(info);
    if (!SameFile(listIdentity, identity) || !HasOtherNames(info))
        return ErrorNumber::none;
    // Closed as it is: the cut of an output file's close would empty it.
    host.CloseHandle(file->handle);
    file->handle = INVALID_HANDLE_VALUE;
    list = noHandle;
    return Refused(NotedText(file->path), "a list that is the area file (a hard link)");
}

void ForgetKeptFiles()
{
    for (FileIdentity& identity : kept)
        identity = FileIdentity {};
    listsOfTheRun.clear();
}

ErrorNumber DosClose(Handle& handle)
{
    if (handle == noHandle)
        return ErrorNumber::none;
    FileSlot* file = FindOpenFile(handle);
    handle = noHandle;
    if (file == nullptr)
        return MapOsError(DosCode::invalidHandle);
    return CloseOpenFile(*file);
}

ErrorNumber DosNoteWhatWasWrong(Handle handle, ErrorNumber number, const char* what)
{
    const FileSlot* file = FindOpenFile(handle);
    return NoteWhatWasWrong(number, file != nullptr ? NotedText(file->path) : std::string_view(),
                            what);
}

void CloseAllFiles()
{
    for (FileSlot& file : openFiles) {
        if (file.handle != INVALID_HANDLE_VALUE)
            CloseOpenFile(file);
    }
}

int HostDescriptor(Handle handle)
{
    const FileSlot* file = FindOpenFile(handle);
    return file != nullptr ? DescriptorOf(file->handle) : -1;
}
