// Reading text files line by line: a CR ends a line and takes one LF right
// behind it, Ctrl-Z ends the text.
#pragma once

#include <cstdint>
#include <vector>

#include "common/text.h"
#include "platform/dos_file.h"

struct InputFile {
    Handle handle = noHandle;
    uint16_t blockSize = 0;      // the size of the read buffer: one read(2) per block
    std::vector<uint8_t> buffer; // the block read last
    uint32_t bufferCount = 0;    // bytes in the buffer
    uint32_t next = 0;           // the next byte to deliver
    uint64_t bufferPosition = 0; // the file position of the buffer's first byte
};

// Opens an existing file read-only (never created) and reads its first block.
void OpenForInput(InputFile& file, std::string_view name, uint16_t blockSize);

// The next line, without its line end. Ends the run with 62 when the line
// took no byte (the end of the file, or a Ctrl-Z), with 15 past maxTextLength.
Text ReadLine(InputFile& file);

// Releases the file; failures of the close are ignored.
void CloseInputIgnoringErrors(InputFile& file);
