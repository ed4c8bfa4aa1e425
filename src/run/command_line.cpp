/*
 * Answers a lone --help or --version with a fixed text written straight to standard output by
 * write(2), so that it needs nothing set up first. Any other command line gives false and writes
 * nothing.
 */
#include "run/command_line.h"

#include <cerrno>
#include <string_view>
#include <unistd.h>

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

constexpr std::string_view versionText = "romlist " ROMLIST_VERSION "\n";

void WriteAll(std::string_view text)
{
    // One write may take only part of the text: that part is dropped from the front and the rest
    // is tried again. An interrupted write (EINTR) is repeated; other errors end the loop.
    while (!text.empty()) {
        const ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
        if (n > 0)
            text.remove_prefix(static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            return;
    }
}

} // namespace

bool PrintHelpOrVersion(int argc, const char* const* argv)
{
    // argc counts the program's name too, so 2 means one argument.
    if (argc != 2)
        return false;
    const std::string_view argument = argv[1];
    if (argument == "--help")
        WriteAll(usageText);
    else if (argument == "--version")
        WriteAll(versionText);
    else
        return false;
    return true;
}
