/*
 * Delivers a file as lines out of a buffer that holds one block. ReadLine looks at each byte
 * through PeekByte and takes it by moving next on; PeekByte calls ReadBlock when the buffer is
 * used up. A failed open or read ends the run with the caller's currentStep.
 */
#include "run/text_file.h"

#include "common/fatal.h"

namespace {

constexpr uint8_t carriageReturn = 0x0D;
constexpr uint8_t lineFeed = 0x0A;
constexpr uint8_t ctrlZ = 0x1A;

// Lines are gathered in pieces of this size, so that neither the block size
// nor the piece size limits a line.
constexpr std::size_t pieceLength = 256;

void ReadBlock(InputFile& file)
{
    DosSeek(file.handle, file.bufferPosition);
    uint32_t got = 0;
    if (ErrorNumber error = DosRead(file.handle, file.buffer.data(), file.blockSize, got);
        error != ErrorNumber::none)
        FatalError(error, currentStep);
    file.bufferCount = got;
    file.next = 0;
}

// The next byte without taking it; false at the end of the file.
bool PeekByte(InputFile& file, uint8_t& byte)
{
    if (file.next >= file.bufferCount) {
        // Moves on by the bytes really read, not by blockSize, so a short block leaves no gap.
        file.bufferPosition += file.bufferCount;
        ReadBlock(file);
        if (file.bufferCount == 0)
            return false;
    }
    byte = file.buffer[file.next];
    return true;
}

void FlushPiece(Text& line, const char* piece, std::size_t& pieceCount)
{
    AppendText(line, std::string_view(piece, pieceCount));
    pieceCount = 0;
}

} // namespace

void OpenForInput(InputFile& file, std::string_view name, uint16_t blockSize)
{
    if (ErrorNumber error = DosOpen(name, Access::readOnly, FileUse::input, file.handle);
        error != ErrorNumber::none)
        FatalError(error, currentStep);
    file.blockSize = blockSize;
    file.buffer.assign(blockSize, 0);
    file.bufferPosition = 0;
    // Read at once, so a failure here is still reported as the caller's opening step.
    ReadBlock(file);
}

Text ReadLine(InputFile& file)
{
    Text line;
    char piece[pieceLength];
    std::size_t pieceCount = 0;
    bool tookByte = false;
    uint8_t byte = 0;
    for (;;) {
        // The Ctrl-Z is not taken, so later calls stop at it too: "12" and a Ctrl-Z give "12"
        // once, then error 62.
        if (!PeekByte(file, byte) || byte == ctrlZ) {
            if (!tookByte)
                FatalError(ErrorNumber::inputPastEnd, currentStep);
            break;
        }
        ++file.next;
        tookByte = true;
        if (byte == carriageReturn) {
            // This peek may load the next block, so an LF is found even when the CR was the last
            // byte of its block. Any other byte stays for the next line.
            if (PeekByte(file, byte) && byte == lineFeed)
                ++file.next;
            break;
        }
        piece[pieceCount++] = static_cast<char>(byte);
        if (pieceCount == pieceLength)
            FlushPiece(line, piece, pieceCount);
    }
    FlushPiece(line, piece, pieceCount);
    return line;
}

void CloseInputIgnoringErrors(InputFile& file)
{
    DosClose(file.handle);
    file.buffer.clear();
}
