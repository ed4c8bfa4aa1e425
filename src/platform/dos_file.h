// The DOS handle file services on the host: DOS names become host paths,
// handles keep their own position, and host errors come back as the error
// numbers of the program (0 means success).
#pragma once

#include <cstdint>
#include <string_view>

// An emulated DOS handle: an index into a fixed table of open files, each
// with its host descriptor and its own position. Handles count from 5 up,
// as DOS hands them out after its five standard handles.
using Handle = int;
inline constexpr Handle noHandle = -1;

// The size of that table; an open or create with no free entry gives 67
// (DOS code 4, too many open files).
inline constexpr int maxOpenFiles = 16;

enum class Access { readWrite, writeOnly, readOnly };

// How a handle is closed: a file opened for output gets a write of 0 bytes
// at its position (which cuts it there) before the close.
enum class FileUse { input, output };

// Opens an existing file; never creates one. A missing file whose directory
// exists gives 53, a missing directory 76. handle is set only on success.
int DosOpen(std::string_view dosName, Access access, FileUse use, Handle& handle);

// Creates a normal file (mode 0666 less the umask), write-only, or opens it
// as it is when it exists in any spelling (nothing is cut here). handle is
// set only on success.
int DosCreate(std::string_view dosName, FileUse use, Handle& handle);

// Creates a normal empty file and closes it at once; a file that appeared
// meanwhile is left as it is (and is no error).
int DosCreateNew(std::string_view dosName);

// Reads up to count bytes at the handle's position and moves it on; fewer
// at the end of the file, and none beyond it, is no error. A write-only
// handle is access denied (75), as on DOS.
int DosRead(Handle handle, void* buffer, uint32_t count, uint32_t& got);

// Writes count bytes at the position and moves it on; fewer stored is disk
// full (61). A count of 0 cuts a regular file at the position and does
// nothing on a device. A read-only handle is access denied (75).
int DosWrite(Handle handle, const void* buffer, uint32_t count);

// Sets the position; no host call.
void DosSeek(Handle handle, uint64_t position);

// The position (0 for a handle that is not open); no host call.
uint64_t DosPosition(Handle handle);

// The length in bytes (64-bit); the position stays as it is.
int DosFileLength(Handle handle, uint64_t& length);

// Deletes a regular file; no such file (or another kind of entry) gives 53,
// a missing directory 76.
int DosDelete(std::string_view dosName);

// Closes the handle the way the program closes files (see FileUse); the
// handle becomes noHandle. Closing noHandle does nothing. Returns the first
// failure of the cut or the close (the descriptor is released either way),
// which most callers ignore.
int CloseFile(Handle& handle);

// Closes every handle still open, as CloseFile does, ignoring failures.
void CloseAllFiles();

// The host descriptor of the handle, or -1 when it is not open; for the
// signal handlers, which cut a list without the file layer.
int HostDescriptor(Handle handle);
