#include "platform/host_error.h"

#include <string>
#include <windows.h>

#include "platform/windows/host_calls.h"

namespace {

// The Windows codes from 1 to 33 are DOS's own, with DOS's meaning, but 14:
// DOS kept it reserved, Windows says memory ran out with it.
bool IsDosCode(DWORD code)
{
    return code >= 1 && code <= 33 && code != ERROR_OUTOFMEMORY;
}

// ERROR_DISK_QUOTA_EXCEEDED, which mingw-w64's headers lack.
constexpr DWORD diskQuotaExceeded = 1295;

} // namespace

std::optional<DosCode> DosCodeOfHostError(int hostError, HostOperation operation, bool)
{
    // Windows tells a missing file (2) from a missing directory (3) itself:
    // the directory needs no look.
    const auto code = static_cast<DWORD>(hostError);
    if (IsDosCode(code))
        return static_cast<DosCode>(code);
    switch (code) {
    case ERROR_OUTOFMEMORY:
        return DosCode::insufficientMemory;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case diskQuotaExceeded:
        return DiskFullCode(operation);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_DELETE_PENDING:
        return DosCode::accessDenied;
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_CANT_RESOLVE_FILENAME:
        return DosCode::pathNotFound;
    case ERROR_INVALID_PARAMETER:
        return DosCode::invalidFunction;
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_NETNAME_DELETED:
    case ERROR_REM_NOT_LIST:
    case ERROR_DEV_NOT_EXIST:
        return DosCode::driveNotReady;
    case ERROR_USER_MAPPED_FILE:
        return DosCode::sharingViolation;
    case ERROR_IO_DEVICE:
        return DeviceFaultCode(operation);
    default:
        return DosCode::generalFailure;
    }
}

bool LastDirectoryExists(std::string_view hostPath)
{
    const std::size_t last = hostPath.find_last_of("\\/");
    const std::string_view directory
        = last == std::string_view::npos ? std::string_view(".") : hostPath.substr(0, last + 1);
    std::wstring wide(directory.size(), L'\0');
    const int length
        = MultiByteToWideChar(CP_UTF8, 0, directory.data(), static_cast<int>(directory.size()),
                              wide.data(), static_cast<int>(wide.size()));
    wide.resize(static_cast<std::size_t>(length));
    const DWORD attributes = host.GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool CodeDependsOnTheDirectory(int)
{
    // Windows tells a missing file (2) from a missing directory (3) itself.
    return false;
}
