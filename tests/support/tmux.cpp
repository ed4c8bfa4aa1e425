/*
 * Drives a tmux server by starting the tmux client once for each request and reading what it
 * prints. The pane's methods share the private socket, so they reach the same server from separate
 * processes. The constructor sets ok last, after the shell's prompt has shown, so a caller checks
 * ok before it types anything. Settings and Waiting go round tmux and open the pane's device,
 * whose path the constructor asked for.
 */
#include "tmux.h"

#include "emulation.h"
#include "programs.h"

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

std::string TmuxPath()
{
    return FindProgram("tmux");
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    timespec begin {};
    clock_gettime(CLOCK_MONOTONIC, &begin);
    for (;;) {
        // Tested before the clock is read, so the condition gets one try even with a bound of 0.
        if (condition())
            return true;
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The nanosecond part may be negative: from 1.9 s to 2.1 s gives 1000 - 800 = 200 ms.
        long elapsed = (now.tv_sec - begin.tv_sec) * 1000 + (now.tv_nsec - begin.tv_nsec) / 1000000;
        if (elapsed > timeoutMs)
            return false;
        timespec pause {0, 10'000'000};
        nanosleep(&pause, nullptr);
    }
}

std::string ShellQuote(const std::string& word)
{
    std::string quoted = "'";
    for (char c : word) {
        // No quote can stand inside single quotes, so the word is closed, an escaped quote added
        // and the word reopened: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string ShellProgram(const std::string& program)
{
    std::string words;
    for (const std::string& word : Emulated({program})) {
        if (!words.empty())
            words += ' ';
        words += ShellQuote(word);
    }
    return words;
}

namespace {

RunOptions TmuxOptions()
{
    RunOptions options;
    // UTF-8 for the glyphs; an outer tmux of the person running the tests
    // stays out of it. The server runs the pane's command and pipe-pane's
    // through SHELL, or else the login shell of the password file, which
    // for nobody and many build accounts is nologin: the pane would end at
    // once.
    options.env = {{"LC_ALL", "C.UTF-8"}, {"TMUX", ""}, {"SHELL", "/bin/sh"}};
    return options;
}

} // namespace

TmuxPane::TmuxPane(int columns, int rows)
    : socket(dir / "sock")
{
    std::string shell = "env -i TERM=xterm-256color PS1='$ ' bash --norc --noprofile";
    RunResult started
        = RunProgram({TmuxPath(), "-u", "-S", socket, "-f", "/dev/null", "new-session", "-d", "-x",
                      std::to_string(columns), "-y", std::to_string(rows), shell},
                     TmuxOptions());
    // Here ok stays false and tty empty.
    if (started.status != 0)
        return;
    // A status line would take a row of the window from the pane.
    Tmux({"set-option", "-g", "status", "off"});
    tty = Format("#{pane_tty}");
    // The prompt "$ " is compared as "$", since its trailing blank is not in the capture.
    ok = !tty.empty() && WaitUntil([&] {
        auto screen = Screen();
        return !screen.empty() && screen[0] == "$";
    });
}

TmuxPane::~TmuxPane()
{
    // The members outlive this body, so the server ends before its socket's directory is removed.
    Tmux({"kill-server"});
}

std::string TmuxPane::Tmux(const std::vector<std::string>& args) const
{
    std::vector<std::string> argv = {TmuxPath(), "-u", "-S", socket};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, TmuxOptions()).out;
}

void TmuxPane::Type(const std::string& text) const
{
    // Without -l, a text such as "Enter" would be pressed as the key.
    Tmux({"send-keys", "-l", text});
}

void TmuxPane::Key(const std::string& key) const
{
    Tmux({"send-keys", key});
}

void TmuxPane::Command(const std::string& line) const
{
    Type(line);
    Key("Enter");
}

std::vector<std::string> TmuxPane::Screen() const
{
    return LogRows(Tmux({"capture-pane", "-p"}));
}

std::string TmuxPane::Format(const std::string& format) const
{
    std::string out = Tmux({"display-message", "-p", format});
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

termios TmuxPane::Settings() const
{
    termios settings {};
    // O_NOCTTY keeps the pane's terminal from becoming the test's own controlling terminal.
    int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        tcgetattr(fd, &settings);
        close(fd);
    }
    return settings;
}

int TmuxPane::Waiting() const
{
    // Stays -1 when the device cannot be opened, which tells that from an empty queue's 0.
    int count = -1;
    int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ioctl(fd, FIONREAD, &count);
        close(fd);
    }
    return count;
}
