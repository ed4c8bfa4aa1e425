// The ends of a run in a real terminal (tmux): Ctrl+C between two CDs,
// SIGTERM, SIGHUP and the signals whose default dumps core in the middle of
// the run, a fatal error, and a whole run with keys typed meanwhile.
// Whatever the end, the terminal gets its settings, its cursor and its
// colours back, and the parent sees the end as it was: the exit status, or
// death by the signal.
//
// The run is held at the opening of the list of CD 3, after the row of
// CD 3, until the test lets it go on, so that the moment of a key or a
// signal is known without timing anything.

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <unistd.h>

#include "platform/posix/ending_signals.h"

#include "emulation.h"
#include "faults.h"
#include "tmux.h"

namespace {

// The pane's shell runs this: the terminal's settings before and after the
// run, the run under a parent that records how it ended (its signal and
// exit status) and its process id, and then the next line typed. Each file
// the test waits for comes whole, by a rename. The run's command comes as
// the script's arguments.
const char* const script = R"(trap '' INT
stty -g > before.txt
perl -e '
    $p = fork;
    if ($p == 0) { $SIG{INT} = "DEFAULT"; exec @ARGV; exit 127 }
    open(F, ">", "pid.tmp"); print F "$p\n"; close F; rename "pid.tmp", "pid.txt";
    waitpid($p, 0);
    open(F, ">", "wait.tmp"); printf F "%d %d\n", $? & 127, $? >> 8; close F;
    rename "wait.tmp", "wait.txt"' "$@"
stty -g > after.tmp && mv after.tmp after.txt
printf '\nAFTER-RUN\n'
IFS= read -r line && printf '%s' "$line" > typed.tmp && mv typed.tmp typed.txt
)";

// Areas 1 to 5 on the CDs of their numbers; the lists of CDs 4, 5 and the
// one above the count exist with old contents, and so does the list of CD 3,
// at whose opening the run is held.
const std::vector<int> oneAreaPerCd = {1, 2, 3, 4, 5};
const std::map<int, std::string> oldLists
    = {{3, "old three\r\n"}, {4, "old four\r\n"}, {5, "old five\r\n"}, {6, "above the count\r\n"}};
constexpr int heldCd = 3;
const std::string rowOfHeldCd = "Processing Offline CD # 3";

// Whether a foreground or background colour is set, and not reset, by the
// SGR sequences ("ESC [ codes m") in text before end.
// NOLINTNEXTLINE(readability-function-cognitive-complexity): one flat branch per SGR code
void ColoursSetBefore(const std::string& text, std::size_t end, bool& foreground, bool& background)
{
    foreground = background = false;
    for (std::size_t sgr = text.find("\x1b["); sgr < end; sgr = text.find("\x1b[", sgr + 1)) {
        std::size_t last = text.find_first_not_of("0123456789;", sgr + 2);
        if (last == std::string::npos || text[last] != 'm')
            continue;
        std::vector<int> codes;
        for (std::size_t start = sgr + 2; start <= last;) {
            std::size_t stop = std::min(text.find(';', start), last);
            codes.push_back(stop > start ? std::stoi(text.substr(start, stop - start)) : 0);
            start = stop + 1;
        }
        for (std::size_t i = 0; i < codes.size(); ++i) {
            int code = codes[i];
            if (code == 0) {
                foreground = background = false;
            } else if (code == 39) {
                foreground = false;
            } else if (code == 49) {
                background = false;
            } else if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97)) {
                foreground = true;
            } else if ((code >= 40 && code <= 47) || (code >= 100 && code <= 107)) {
                background = true;
            } else if (code == 38 || code == 48) {
                // 38;5;n or 38;2;r;g;b
                (code == 38 ? foreground : background) = true;
                i += i + 1 < codes.size() && codes[i + 1] == 5 ? 2 : 4;
            }
        }
    }
}

struct TerminalRun {
    TerminalRun()
        : library(oneAreaPerCd, 5, oldLists)
    {
    }

    std::string File(const std::string& name) const { return library.root + "/" + name; }
    bool Exists(const std::string& name) const { return PathExists(File(name)); }

    // Runs the script in the pane, every byte the pane shows going to
    // output.raw as well; a held run waits at the opening of the list of CD 3.
    void Start(bool held = true) const
    {
        WriteBytes(File("run.sh"), script);
        pane.Tmux({"pipe-pane", "-O", "cat >> " + ShellQuote(File("output.raw"))});
        // No core file of a signal's end is left behind.
        std::vector<std::string> command = {FindProgram("prlimit"), "--core=0", "--"};
        if (held) {
            std::vector<std::string> hold = HoldPrefix(library.List(heldCd), File("trace"));
            command.insert(command.end(), hold.begin(), hold.end());
        }
        for (const std::string& word : Emulated({BuildPath("romlist")}))
            command.push_back(word);
        std::string line = "cd ";
        line.append(ShellQuote(library.root)).append(" && sh run.sh");
        for (const std::string& word : command)
            line.append(" ").append(ShellQuote(word));
        pane.Command(line);
    }

    bool Shows(const std::string& row) const
    {
        for (const std::string& line : pane.Screen()) {
            if (line == row)
                return true;
        }
        return false;
    }

    // Whether the run is seen held at the opening of the list of CD 3, its
    // row shown.
    bool Held() const
    {
        pid_t pid = Pid();
        return WaitUntil([&] { return Shows(rowOfHeldCd); }) && pid > 0
            && WaitHeld(pid, File("trace"));
    }
    void Release() const { ReleaseHeld(Pid()); }
    std::string NotHeld() const
    {
        return pane.Tmux({"capture-pane", "-p"}) + DescribeHold(Pid(), File("trace"));
    }

    bool Ended() const
    {
        return WaitUntil([&] { return Exists("wait.txt") && Exists("after.txt"); });
    }

    // "signal status" of the run's end.
    std::string End() const { return Exists("wait.txt") ? ReadBytes(File("wait.txt")) : ""; }

    pid_t Pid() const
    {
        if (!WaitUntil([&] { return Exists("pid.txt"); }))
            return -1;
        return std::stoi(ReadBytes(File("pid.txt")));
    }

    // The settings the run found, the cursor shown, and the colours as the
    // terminal's own: the text after the run has neither colour of the run.
    void ExpectTerminalHandedBack() const
    {
        EXPECT_EQ(ReadBytes(File("after.txt")), ReadBytes(File("before.txt")));
        EXPECT_EQ(pane.Format("#{cursor_flag}"), "1");
        ASSERT_TRUE(WaitUntil([&] { return Shows("AFTER-RUN"); }));
        std::string shown = pane.Tmux({"capture-pane", "-p", "-e"});
        std::size_t after = shown.find("AFTER-RUN");
        ASSERT_NE(after, std::string::npos) << shown;
        bool foreground = false, background = false;
        ColoursSetBefore(shown, after, foreground, background);
        EXPECT_FALSE(foreground) << shown;
        EXPECT_FALSE(background) << shown;
    }

    // Lists 1 to cd complete, the later ones as before the run.
    void ExpectListsUpTo(int cd) const
    {
        for (int n = 1; n <= library.cdCount + 1; ++n) {
            std::optional<std::string> expected = library.before.at(n);
            if (n <= cd)
                expected = library.FinalList(n);
            EXPECT_EQ(EntryState(library.List(n)), expected) << "cd " << n;
        }
    }

    FaultLibrary library;
    TmuxPane pane {80, 25};
};

class TerminalEnds : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_TMUX();
        if (FindProgram("perl").empty())
            GTEST_SKIP() << "perl (which records how the run ended) is not installed";
        if (FindProgram("prlimit").empty())
            GTEST_SKIP() << "prlimit is not installed";
        run = std::make_unique<TerminalRun>();
        if (!run->pane.ok)
            GTEST_SKIP() << "no tmux pane with a shell here";
    }
    std::unique_ptr<TerminalRun> run;
};

TEST_F(TerminalEnds, CtrlCEndsTheRunAfterTheCdInProgressBySigint)
{
    SKIP_UNLESS(HoldUsable);
    run->Start();
    ASSERT_TRUE(run->Held()) << run->NotHeld();
    run->pane.Key("C-c");
    // The terminal handles its input in order: once the key after Ctrl+C
    // waits to be read, SIGINT has been sent.
    run->pane.Type("x");
    ASSERT_TRUE(WaitUntil([&] { return run->pane.Waiting() >= 1; }));
    run->Release();
    ASSERT_TRUE(run->Ended());

    EXPECT_EQ(run->End(), "2 0\n");
    // CD 3 finished, its old list replaced.
    run->ExpectListsUpTo(heldCd);
    EXPECT_FALSE(run->Shows("Processing Offline CD # 4"));
    run->ExpectTerminalHandedBack();
    // The break discards the keys typed ahead: the next line read is empty.
    run->pane.Key("Enter");
    ASSERT_TRUE(WaitUntil([&] { return run->Exists("typed.txt"); }));
    EXPECT_EQ(ReadBytes(run->File("typed.txt")), "");
}

class TerminalEndsBySignal : public TerminalEnds, public ::testing::WithParamInterface<int> { };

TEST_P(TerminalEndsBySignal, TheTerminalIsHandedBackAndThenTheSignalEndsTheRun)
{
    SKIP_UNLESS(HoldUsable);
    const int signal = GetParam();
    if (IsFaultSignal(signal))
        SKIP_UNDER_EMULATOR(needsFaultSignals);
    run->Start();
    ASSERT_TRUE(run->Held()) << run->NotHeld();
    ASSERT_EQ(kill(run->Pid(), signal), 0);
    run->Release();
    ASSERT_TRUE(run->Ended());

    EXPECT_EQ(run->End(), std::to_string(signal) + " 0\n");
    // Ended at the opening of the list of CD 3: nothing written to it,
    // nothing cut, and the later lists untouched.
    run->ExpectListsUpTo(heldCd - 1);
    run->ExpectTerminalHandedBack();
}

// Two that end a process, and every one whose default dumps core (the
// run's table).
std::vector<int> SignalsSent()
{
    std::vector<int> signals = {SIGTERM, SIGHUP};
    signals.insert(signals.end(), std::begin(coreDumpSignals), std::end(coreDumpSignals));
    return signals;
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalEndsBySignal, ::testing::ValuesIn(SignalsSent()),
                         [](const auto& param) { return std::string(sigabbrev_np(param.param)); });

TEST_F(TerminalEnds, KeysTypedDuringTheRunAreNeitherShownNorLost)
{
    SKIP_UNLESS(HoldUsable);
    run->Start();
    ASSERT_TRUE(run->Held()) << run->NotHeld();
    run->pane.Type("ab;cd");
    run->pane.Key("Enter");
    // All six bytes wait in the terminal while the run goes on.
    ASSERT_TRUE(WaitUntil([&] { return run->pane.Waiting() == 6; })) << run->pane.Waiting();
    run->Release();
    ASSERT_TRUE(run->Ended());

    EXPECT_EQ(run->End(), "0 0\n");
    EXPECT_TRUE(run->Shows("Finished!"));
    run->ExpectListsUpTo(5);
    run->ExpectTerminalHandedBack();
    ASSERT_TRUE(WaitUntil([&] { return run->Exists("typed.txt"); }));
    EXPECT_EQ(ReadBytes(run->File("typed.txt")), "ab;cd");
    // Everything the pane showed up to the end of the run, without the keys.
    ASSERT_TRUE(WaitUntil(
        [&] { return ReadBytes(run->File("output.raw")).find("AFTER-RUN") != std::string::npos; }));
    EXPECT_EQ(ReadBytes(run->File("output.raw")).find("ab;cd"), std::string::npos);
}

TEST_F(TerminalEnds, FatalErrorHandsTheTerminalBack)
{
    // The list of CD 2 is a directory, which no list may be; CD 3 is never
    // reached.
    unlink(run->library.List(2).c_str());
    MakeDirectory(run->library.List(2));
    run->library.Snapshot();
    run->Start(false);
    ASSERT_TRUE(run->Ended());

    EXPECT_EQ(run->End(), "0 75\n");
    run->ExpectListsUpTo(1);
    bool reported = false;
    for (const std::string& line : run->pane.Screen()) {
        int number = 0;
        long location = 0;
        reported = reported || (ParseReport(line, number, location) && number == 75);
    }
    EXPECT_TRUE(reported);
    run->ExpectTerminalHandedBack();
}

} // namespace
