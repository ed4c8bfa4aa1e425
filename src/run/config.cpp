/*
 * Reads three lines, trims the line breaks that ReadLine left on the two directories, and rounds
 * the third line to the count of CDs. The results go into the globals baseDir, listDir and
 * cdCount. currentStep is set before each step, because a fatal error is reported with its value.
 */
#include "run/config.h"

#include "common/console.h"
#include "common/fatal.h"
#include "common/text_to_number.h"
#include "run/steps.h"
#include "run/text_file.h"

// Each trim runs once, LF before CR, so the order of the bytes matters: "X\r\n" loses both, while
// "X\n\r" loses only the CR and gives "X\n".
Text StripLineBreaks(std::string_view text)
{
    Text lineFeed = CharFromCode(10);
    Text carriageReturn = CharFromCode(13);
    Text stripped = TrimLeadingAny(text, lineFeed);
    stripped = TrimTrailingAny(stripped, lineFeed);
    stripped = TrimLeadingAny(stripped, carriageReturn);
    return TrimTrailingAny(stripped, carriageReturn);
}

namespace {

// The size of the blocks romlist.cfg is read in; it changes no line.
constexpr uint16_t configurationBlockSize = 128;

} // namespace

void ReadConfiguration()
{
    InputFile file;
    currentStep = stepOpenConfiguration;
    OpenForInput(file, "romlist.cfg", configurationBlockSize);
    // No list may be the configuration under another name (a hard link).
    if (ErrorNumber error = DosKeepFromLists(file.handle, KeptFile::configuration);
        error != ErrorNumber::none)
        FatalError(error, currentStep);
    currentStep = stepReadLine1;
    Text line1 = ReadLine(file);
    currentStep = stepReadLine2;
    Text line2 = ReadLine(file);
    currentStep = stepReadLine3;
    Text line3 = ReadLine(file);
    CloseInputIgnoringErrors(file);

    currentStep = stepStripLines;
    baseDir = StripLineBreaks(line1);
    listDir = StripLineBreaks(line2);
    // Rounded before the range is checked: 0.5 becomes 0 and is refused, 1.5 becomes 2 and passes.
    StoreRoundedInt16(TextToNumber(line3), cdCount);

    if (cdCount < 1 || cdCount > 9999) {
        currentStep = stepInvalidMessage;
        ClearScreen();
        PrintText("INVALID ROMLIST.CFG FILE!!!");
        PrintNewline();
        EndRunWithDetail(exitInvalidConfiguration,
                         "romlist.cfg line 3 holds no count from 1 to 9999");
    }
}
