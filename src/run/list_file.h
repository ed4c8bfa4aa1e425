// The list files: opened and emptied, written line by line with nothing kept
// back, closed, and deleted when they got no line.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dos_file.h"

// A list being written: its handle, and where the line being written began.
// What stays of a list is whole lines only: a failed write puts the position
// back at lineStart, so that the close cuts the piece away, and a signal
// that ends the run meanwhile cuts the file there itself (process.h,
// MarkLineInProgress). A piece matters: the "1" of "17" names area 1.
// The list keeps the identity of the file it was written into past its
// close, for its delete.
struct OutputFile {
    Handle handle = noHandle;
    uint64_t lineStart = 0;
    FileIdentity identity;
};

// Opens the file write-only (a normal file is created when there is none),
// as it is: nothing is cut yet, so that what the list may not be can still
// be looked at (KeepAreaFileFromList) before anything is lost.
void OpenOutputFile(OutputFile& file, std::string_view path);

// Cuts the open list to length 0.
void EmptyOutputFile(OutputFile& file);

// Hands all bytes of the text to the host in one write; an empty text writes
// nothing.
void WriteFileText(OutputFile& file, std::string_view text);

// Hands CR LF to the host in one write; the next line starts behind it.
void EndFileLine(OutputFile& file);

// A failed write of either ends the run with the position back at the start
// of the line.

// Closes the list, cut at its position. A failure of the cut or the close
// ends the run: the list may have lost lines and must not pass as whole.
void CloseListOrEndRun(OutputFile& file);

// Deletes the closed list under that name while the name still names the
// file written; ends the run with 53 when there is none, with 75 when the
// name names another file now (nothing is deleted then).
void DeleteEmptyList(const OutputFile& file, std::string_view path);
