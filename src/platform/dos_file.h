// The DOS handle file services on the host: DOS names become host paths,
// handles keep their own position, and host errors come back as the error
// numbers of the program (ErrorNumber::none means success).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/error_number.h"

// An emulated DOS handle: an index into a fixed table of open files, each
// with its host descriptor and its own position. Handles count from 5 up,
// as DOS hands them out after its five standard handles.
using Handle = int;
inline constexpr Handle noHandle = -1;

// The size of that table; an open or create with no free entry gives 67
// (DOS code 4, too many open files).
inline constexpr int maxOpenFiles = 16;

enum class Access { readWrite, writeOnly, readOnly };

// A file as the host knows it (on POSIX its device and inode numbers), not
// by any of its names: a list keeps the identity of the file it was written
// into, so that its delete can tell whether its name still names that file.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool known = false;
};

// How a handle is used. A file opened for output gets a write of 0 bytes at
// its position (which cuts it there) before the close. A record file is
// input that is read at positions only: a file without positions (a FIFO,
// a socket) is access denied (75), never read as a stream, since a FIFO
// that the run holds open for reading and writing would never end.
enum class FileUse { input, output, records };

// Opens an existing file; never creates one. A missing file whose directory
// exists gives 53, a missing directory 76. handle is set only on success.
ErrorNumber DosOpen(std::string_view dosName, Access access, FileUse use, Handle& handle);

// Whether the last refusal of DosOpen was a passing one that outlasted its
// wait: a lease or delegation held elsewhere that was not given up within
// the host's lease-break time. It refuses every access mode alike.
bool DosRefusalWasALease();

// Opens a list for writing, as output (see FileUse): its file in whatever
// spelling it exists, as it is (nothing is cut here), or a new normal file
// (mode 0666 less the umask) where there is none. The name is opened without following a symbolic
// link in its last component and without waiting, and a new file is made
// so that a dangling link is never followed. A list must be a regular file
// of its own: a symbolic link, a FIFO, a socket, a device, a directory, or
// the same file as one kept from lists (DosKeepFromLists) or as a list
// opened before in this run (a hard link between two list names) is access
// denied (75) and left as it was. handle is set only on success. The list's
// identity (DosIdentity) is taken at the open, or at the create.
ErrorNumber DosOpenList(std::string_view dosName, Handle& handle);

// The identity of the list open under handle; not known for any other
// handle. No host call.
FileIdentity DosIdentity(Handle handle);

// The files that no list may be, not even under another name (a hard link).
enum class KeptFile { configuration, areaFile };

// Takes the device and inode of the file open under handle as that kept
// file, in place of those taken for it before (one fstat). A record file
// without positions (a FIFO, a socket) is access denied (75) instead.
ErrorNumber DosKeepFromLists(Handle handle, KeptFile which);

// Takes the device and inode of the file that dosName names now as that kept
// file, in place of those taken before (one stat of its resolved path), and
// refuses the list open under handle as access denied (75) when it is that
// file: the list is then closed as it is, nothing cut, and handle becomes
// noHandle. For a list just opened and not yet cut, so that a file put in
// the kept one's place since it was opened last is known. A name that names
// no file now keeps nothing and is no error: that file's own open reports it.
ErrorNumber DosKeepNamedFromList(std::string_view dosName, KeptFile which, Handle& list);

// Creates a normal empty file and closes it at once; a file that appeared
// meanwhile is left as it is (and is no error).
ErrorNumber DosCreateNew(std::string_view dosName);

// Reads count bytes at the handle's position and moves it on; the host's
// pieces are read on until all have come or the file ends there (fewer at
// the end of the file, and none beyond it, is no error). A write-only
// handle is access denied (75), as on DOS. An input file without positions
// (a terminal, a pipe) is read as a stream; a record file without them is
// access denied.
ErrorNumber DosRead(Handle handle, void* buffer, uint32_t count, uint32_t& got);

// Writes count bytes at the position and moves it on, in as many pieces as
// the host takes them; a piece that stores nothing is disk full (61). A count of 0 cuts a regular
// file at the position and does nothing on a device. A read-only handle is access denied (75).
ErrorNumber DosWrite(Handle handle, const void* buffer, uint32_t count);

// Sets the position; no host call.
void DosSeek(Handle handle, uint64_t position);

// The position (0 for a handle that is not open); no host call.
uint64_t DosPosition(Handle handle);

// The length in bytes (64-bit); the position stays as it is.
ErrorNumber DosFileLength(Handle handle, uint64_t& length);

// Deletes a regular file, only while it is the file written (the identity
// its list kept): a name that names another file now (the list directory
// replaced meanwhile) is access denied (75), and nothing is deleted. No
// such file (or another kind of entry) gives 53, a missing directory 76.
ErrorNumber DosDelete(std::string_view dosName, const FileIdentity& written);

// Notes a refusal that the caller decides by itself about the file open
// under handle (what: text in storage that lasts the run), naming the file
// by the host path it was opened by, and gives back number. No host call.
ErrorNumber DosNoteWhatWasWrong(Handle handle, ErrorNumber number, const char* what);

// Closes the handle the way the program closes files (see FileUse); the
// handle becomes noHandle. Closing noHandle does nothing. Returns the first
// failure of the cut or the close (the descriptor is released either way),
// and leaves what to do with it to the caller: a list's ends the run, as the
// list may have lost lines (CloseListOrEndRun); an input file's ignores it,
// as nothing written can be lost (CloseInputIgnoringErrors, CloseAreaFile).
ErrorNumber DosClose(Handle& handle);

// Closes every handle still open, as DosClose does, and whatever else the
// file services hold open for the run, ignoring failures.
void CloseAllFiles();

// The host descriptor of the handle, or -1 when it is not open; for the
// signal handlers, which cut a list without the file layer.
int HostDescriptor(Handle handle);

// ---- For tests only: the program itself never calls these. ----

// Forgets the kept files and the lists opened. A run keeps them to its end;
// the unit tests, whose files come and go within one process, forget them
// after every test, so that a new file that reuses a removed one's inode is
// not taken for it.
void ForgetKeptFiles();
