// A tmux server of a test's own (a private socket in a fresh directory) with
// one pane running a clean interactive bash, for the real-terminal suites:
// typing, reading the screen, the cursor and the pane's terminal.
#pragma once

#include <functional>
#include <string>
#include <termios.h>
#include <vector>

#include "harness.h"

// Where tmux is, or empty when it is not installed.
std::string TmuxPath();

// Skips the test unless a pane here can run the build's programs.
#define SKIP_WITHOUT_TMUX()                                                                        \
    do {                                                                                           \
        if (TmuxPath().empty())                                                                    \
            GTEST_SKIP() << "tmux is not installed: the real-terminal tests need it";              \
    } while (false)

// Polls the condition every few milliseconds until it holds or the bound
// (generous: it only keeps a broken test from hanging) has passed.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 20000);

// Quotes a word for the shell in the pane.
std::string ShellQuote(const std::string& word);

// A program of the build as a shell starts it, quoted: behind the emulator
// on a cross build.
std::string ShellProgram(const std::string& program);

struct TmuxPane {
    // Starts the server with one pane of the size, running
    // env -i TERM=xterm-256color PS1='$ ' bash --norc --noprofile, and waits
    // for its prompt.
    TmuxPane(int columns, int rows);
    // Kills the server.
    ~TmuxPane();
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;

    // A tmux command on the private socket; its standard output.
    std::string Tmux(const std::vector<std::string>& args) const;

    // Types the text literally (send-keys -l), or presses a key (Enter, C-c).
    void Type(const std::string& text) const;
    void Key(const std::string& key) const;
    // Types the command line and presses Enter.
    void Command(const std::string& line) const;

    // The visible rows (capture-pane -p), without their line ends; trailing
    // blanks are removed by tmux.
    std::vector<std::string> Screen() const;

    // A format of the pane (display -p), without its line end.
    std::string Format(const std::string& format) const;

    // The pane's terminal settings and its count of bytes waiting to be
    // read, seen from outside through its device.
    termios Settings() const;
    int Waiting() const;

    bool ok = false; // the server and the prompt came up
    TempDir dir;     // the socket and whatever files the test puts here
    std::string socket;
    std::string tty; // the pane's terminal device
};
