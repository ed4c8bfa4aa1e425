// The program's error numbers, the DOS error codes of its file services, and
// MapOsError, the table from the one to the other (doc/design.md section 3).
// Needs nothing but the standard library, so every layer may include it.
#pragma once

#include <cstdint>

// What a fatal error report shows, and the exit status of that run. none is
// success: the file services return it when nothing failed.
enum class ErrorNumber : int {
    none = 0,
    invalidArgument = 5, // a character code outside 0 to 255
    overflow = 6,        // a number too large for its 16-bit value
    outOfMemory = 7,
    divisionByZero = 11,
    textTooLong = 15,
    outOfPaper = 27,
    internalError = 51,
    fileNotOpen = 52, // counting areas with no area file open
    fileNotFound = 53,
    deviceFault = 57,
    diskFull = 61,
    inputPastEnd = 62, // fewer than three lines in romlist.cfg; a counted record cut off
    badRecordNumber = 63,
    badFileName = 64,
    tooManyFiles = 67,
    deviceUnavailable = 68,
    permissionDenied = 70,
    diskNotReady = 71,
    diskMediaError = 72,
    renameAcrossDisks = 74,
    accessDenied = 75,
    pathNotFound = 76,
    memoryDamaged = 241,
};

// The error codes of the DOS file services. The platform layer answers every
// host failure with the code that DOS would have given for it.
enum class DosCode : uint16_t {
    noError = 0,
    invalidFunction = 1,
    fileNotFound = 2,
    pathNotFound = 3,
    tooManyOpenFiles = 4,
    accessDenied = 5,
    invalidHandle = 6,
    memoryBlocksDestroyed = 7,
    insufficientMemory = 8,
    invalidMemoryBlock = 9,
    invalidEnvironment = 10,
    invalidFormat = 11,
    invalidAccessCode = 12,
    invalidData = 13,
    reserved = 14,
    invalidDrive = 15,
    removeCurrentDirectory = 16,
    notSameDevice = 17,
    noMoreFiles = 18,
    writeProtected = 19,
    unknownUnit = 20,
    driveNotReady = 21,
    unknownCommand = 22,
    dataError = 23,
    badRequestLength = 24,
    seekError = 25,
    unknownMediaType = 26,
    sectorNotFound = 27,
    outOfPaper = 28,
    writeFault = 29,
    readFault = 30,
    generalFailure = 31,
    sharingViolation = 32,
    lockViolation = 33,
};

// The error number of a DOS code; a code above 33 (none that this layer
// gives) is accessDenied, as on DOS.
ErrorNumber MapOsError(DosCode code);
