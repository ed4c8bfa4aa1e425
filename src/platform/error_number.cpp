/*
 * Turns a DOS error code into the program's error number with a single switch that reads and
 * changes no state. Several codes share a number, so the result cannot be turned back into its
 * code: invalidFunction, accessDenied and removeCurrentDirectory all give 75.
 * ErrorNumberOfHostError passes in the code that DosCodeOfHostError chose, and bypasses this table
 * when a write finds the disk full.
 */
#include "platform/error_number.h"

ErrorNumber MapOsError(DosCode code)
{
    // One row per code that DOS defined; no default, so that the compiler
    // names a code left out.
    switch (code) {
    // A success code gives 51 and not none, so callers must test for success before they ask for a
    // number.
    case DosCode::noError:
        return ErrorNumber::internalError;
    case DosCode::invalidFunction:
        return ErrorNumber::accessDenied;
    case DosCode::fileNotFound:
        return ErrorNumber::fileNotFound;
    case DosCode::pathNotFound:
        return ErrorNumber::pathNotFound;
    case DosCode::tooManyOpenFiles:
        return ErrorNumber::tooManyFiles;
    case DosCode::accessDenied:
        return ErrorNumber::accessDenied;
    case DosCode::invalidHandle:
        return ErrorNumber::internalError;
    case DosCode::memoryBlocksDestroyed:
        return ErrorNumber::memoryDamaged;
    case DosCode::insufficientMemory:
        return ErrorNumber::outOfMemory;
    case DosCode::invalidMemoryBlock:
    case DosCode::invalidEnvironment:
        return ErrorNumber::memoryDamaged;
    case DosCode::invalidFormat:
    case DosCode::invalidAccessCode:
    case DosCode::invalidData:
        return ErrorNumber::internalError;
    case DosCode::reserved:
    case DosCode::invalidDrive:
        return ErrorNumber::deviceUnavailable;
    case DosCode::removeCurrentDirectory:
        return ErrorNumber::accessDenied;
    case DosCode::notSameDevice:
        return ErrorNumber::renameAcrossDisks;
    case DosCode::noMoreFiles:
        return ErrorNumber::fileNotFound;
    // A read-only file system (EROFS) arrives here and gives 70, while EACCES arrives as
    // accessDenied and gives 75.
    case DosCode::writeProtected:
        return ErrorNumber::permissionDenied;
    case DosCode::unknownUnit:
        return ErrorNumber::deviceUnavailable;
    case DosCode::driveNotReady:
        return ErrorNumber::diskNotReady;
    case DosCode::unknownCommand:
        return ErrorNumber::internalError;
    case DosCode::dataError:
        return ErrorNumber::diskMediaError;
    case DosCode::badRequestLength:
        return ErrorNumber::internalError;
    case DosCode::seekError:
    case DosCode::unknownMediaType:
    case DosCode::sectorNotFound:
        return ErrorNumber::diskMediaError;
    case DosCode::outOfPaper:
        return ErrorNumber::outOfPaper;
    case DosCode::writeFault:
    case DosCode::readFault:
        return ErrorNumber::diskMediaError;
    case DosCode::generalFailure:
        return ErrorNumber::deviceFault;
    case DosCode::sharingViolation:
    case DosCode::lockViolation:
        return ErrorNumber::permissionDenied;
    }
    // Reached by a value without an enumerator, such as DosCode {34}, which the fixed uint16_t
    // type allows; without it the function would run off its end.
    return ErrorNumber::accessDenied;
}
