// The list files: opened and emptied, written line by line with nothing kept
// back, closed, and deleted when they got no line.
#pragma once

#include <string_view>

#include "platform/dos_file.h"

// Opens the file write-only (a normal file is created when there is none)
// and cuts it to length 0.
void OpenOutputFile(Handle& file, std::string_view path);

// Hands all bytes of the text to the host in one write; an empty text writes
// nothing.
void WriteFileText(Handle file, std::string_view text);

// Hands CR LF to the host in one write.
void EndFileLine(Handle file);

// A failed write of either ends the run with the position back at the start
// of the line, so that the close cuts the line away: what stays of a list is
// whole lines only.

// Deletes the regular file of that name; ends the run with 53 when there is none.
void DeleteFile(std::string_view path);
