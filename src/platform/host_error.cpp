#include "platform/host_error.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>

#include "common/fatal.h"

HostCallCount hostCalls;

int DosCodeOfHostError(int hostError, HostOperation operation, bool lastDirectoryExists)
{
    const bool writing = operation == HostOperation::write;
    switch (hostError) {
    case ENOENT:
        return lastDirectoryExists ? dosCodeFileNotFound : dosCodePathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return dosCodePathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
        return 5;
    case ENOSPC:
    case EDQUOT:
        if (operation == HostOperation::open)
            return 5;
        return writing ? dosCodeDiskFull : 31;
    case EFBIG:
        return writing ? dosCodeDiskFull : 31;
    case EMFILE:
    case ENFILE:
        return dosCodeTooManyOpenFiles;
    case ENOMEM:
        return 8;
    case EBADF:
        return dosCodeInvalidHandle;
    case EINVAL:
        return 1;
    case EROFS:
        return 19;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case ESTALE:
    case ENOTCONN:
    case EHOSTDOWN:
        return 21;
    case EBUSY:
    case ETXTBSY:
        return 32;
    case EAGAIN: // a lock held elsewhere (EWOULDBLOCK is the same on Linux)
        return 33;
    case EIO:
        if (operation == HostOperation::read)
            return 30;
        if (writing)
            return 29;
        return 31;
    default:
        return 31;
    }
}

int ErrorNumberOfDosCode(int dosCode)
{
    if (dosCode == dosCodeDiskFull)
        return errorDiskFull;
    return MapOsError(dosCode);
}

bool LastDirectoryExists(std::string_view hostPath)
{
    // The directory part: everything before the last separator; "/" for a
    // name directly under the root; the current directory for a bare name.
    std::size_t end = hostPath.size();
    while (end > 1 && hostPath[end - 1] == '/')
        --end;
    std::size_t slash = hostPath.substr(0, end).rfind('/');
    std::string directory;
    if (slash == std::string_view::npos)
        directory = ".";
    else if (slash == 0)
        directory = "/";
    else
        directory.assign(hostPath.substr(0, slash));
    struct stat info;
    ++hostCalls.stat;
    return stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int ErrorNumberOfHostError(int hostError, HostOperation operation, std::string_view hostPath)
{
    const bool directoryExists = hostError == ENOENT && LastDirectoryExists(hostPath);
    return ErrorNumberOfDosCode(DosCodeOfHostError(hostError, operation, directoryExists));
}
