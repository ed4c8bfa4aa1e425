/*
 * Turns an errno into a DOS code with one switch, in which some cases also look at the operation
 * or at whether the name's directory exists. An empty optional stands for a full disk, which has
 * no DOS code. LastDirectoryExists finds the directory's state by a stat, and
 * CodeDependsOnTheDirectory tells for which errors that state changes the answer.
 */
#include "platform/host_error.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>

#include "platform/posix/host_calls.h"
#include "platform/posix/interrupted.h"

std::optional<DosCode> DosCodeOfHostError(int hostError, HostOperation operation,
                                          bool lastDirectoryExists)
{
    const bool writing = operation == HostOperation::write;
    switch (hostError) {
    case ENOENT:
        return lastDirectoryExists ? DosCode::fileNotFound : DosCode::pathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return DosCode::pathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
        return DosCode::accessDenied;
    case ENOSPC:
    case EDQUOT:
        return DiskFullCode(operation);
    case EFBIG:
        // A write beyond the largest file size counts as a full disk; the same errno from another
        // operation is a general failure.
        return writing ? std::nullopt : std::optional(DosCode::generalFailure);
    case EMFILE:
    case ENFILE:
        return DosCode::tooManyOpenFiles;
    case ENOMEM:
        return DosCode::insufficientMemory;
    case EBADF:
        return DosCode::invalidHandle;
    case EINVAL:
        return DosCode::invalidFunction;
    case EROFS:
        return DosCode::writeProtected;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case ESTALE:
    case ENOTCONN:
    case EHOSTDOWN:
        return DosCode::driveNotReady;
    case EBUSY:
    case ETXTBSY:
        return DosCode::sharingViolation;
    case EAGAIN: // a lock held elsewhere (EWOULDBLOCK is the same on Linux)
        return DosCode::lockViolation;
    case EIO:
        return DeviceFaultCode(operation);
    default:
        return DosCode::generalFailure;
    }
}

bool LastDirectoryExists(std::string_view hostPath)
{
    // The directory part: everything before the last separator; "/" for a
    // name directly under the root; the current directory for a bare name.
    std::size_t end = hostPath.size();
    // Without this, "/sub/missing/" would be looked up in "/sub/missing" instead of "/sub".
    // Stopping at 1 keeps the root's own slash.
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
    const int result
        = MadeAgainWhenInterrupted([&] { return host.stat(directory.c_str(), &info); });
    // A stat that succeeds on a plain file or a device still gives false.
    return result == 0 && S_ISDIR(info.st_mode);
}

bool CodeDependsOnTheDirectory(int hostError)
{
    // Keep this in step with the switch above: ENOENT is the one case there that reads
    // lastDirectoryExists.
    return hostError == ENOENT;
}
