#include "platform/host_error.h"

#include "platform/failure_note.h"

std::optional<DosCode> DiskFullCode(HostOperation operation)
{
    if (operation == HostOperation::open)
        return DosCode::accessDenied;
    if (operation == HostOperation::write)
        return std::nullopt;
    return DosCode::generalFailure;
}

DosCode DeviceFaultCode(HostOperation operation)
{
    if (operation == HostOperation::read)
        return DosCode::readFault;
    if (operation == HostOperation::write)
        return DosCode::writeFault;
    return DosCode::generalFailure;
}

ErrorNumber ErrorNumberOfHostError(int hostError, HostOperation operation,
                                   std::string_view hostPath)
{
    const bool directoryExists
        = !CodeDependsOnTheDirectory(hostError) || LastDirectoryExists(hostPath);
    // A write that found the disk full is error 61, the number the program
    // raised itself on DOS when a write stored fewer bytes than it was given.
    const std::optional<DosCode> code = DosCodeOfHostError(hostError, operation, directoryExists);
    return NoteHostFailure(code ? MapOsError(*code) : ErrorNumber::diskFull, hostError, hostPath);
}
