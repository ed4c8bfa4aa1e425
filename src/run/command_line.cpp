/*
 * Answers a lone --help or --version with a constant text on standard output and turns the outcome
 * of that write into the exit status; a failed write is first reported on standard error.
 */
#include "run/command_line.h"

#include <string_view>

#include "platform/failure_note.h"
#include "platform/standard_streams.h"

namespace {

constexpr std::string_view usageText
    = "Usage: romlist\n"
      "Writes, for the file library whose romlist.cfg is in the current directory,\n"
      "the list cdN.lst of the areas on each offline CD, and deletes the lists\n"
      "that would be empty. romlist takes no arguments: any other command line\n"
      "is ignored and the whole job runs.\n"
      "\n"
      "  romlist --help     show this text and touch nothing\n"
      "  romlist --version  show the version and touch nothing\n"
      "\n"
      "romlist.cfg, the drive variables ROMLIST_DRIVE_X and the error reports:\n"
      "see romlist(1).\n";

// ROMLIST_VERSION must expand to a string literal, since only adjacent literals are joined here.
constexpr std::string_view versionText = "romlist " ROMLIST_VERSION "\n";

// "romlist: write error: HOST-ERROR", needing no memory.
void ReportWriteError(int hostError)
{
    char buffer[256];
    constexpr std::string_view lead = "romlist: write error: ";
    // Holds the lead, at most sizeof buffer bytes of host text and the newline; the view carries
    // the length, so no terminating null is needed.
    char line[lead.size() + sizeof buffer + 1];
    std::size_t length = lead.copy(line, lead.size());
    const std::string_view text = HostErrorText(hostError, buffer, sizeof buffer);
    length += text.copy(line + length, sizeof buffer);
    line[length++] = '\n';
    WriteStandardError(std::string_view(line, length));
}

} // namespace

int PrintHelpOrVersion(int argc, const char* const* argv)
{
    // argv[0] counts too: "romlist --help x" gives 3 and so -1.
    if (argc != 2)
        return -1;
    const std::string_view argument = argv[1];
    std::string_view text;
    if (argument == "--help")
        text = usageText;
    else if (argument == "--version")
        text = versionText;
    else
        return -1;
    if (const int error = WriteStandardOutput(text); error != 0) {
        ReportWriteError(error);
        return 1;
    }
    return 0;
}
