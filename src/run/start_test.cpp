// The start of a run on either host: the console refuses to open without
// the ends of a print, before it takes anything of the host.

#include "run/start.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "common/console.h"
#include "common/print_ends.h"
#ifdef _WIN32
#include "platform/windows/host_calls.h"
#else
#include "platform/posix/host_calls.h"
#endif

#include "run_end.h"
#include "standard_error.h"

namespace {

// A console opened without them would swallow the break key and an
// arithmetic error: it ends the run at once, loud, and makes no host call
// but the detail line's on standard error (no handler caught, no terminal
// opened).
TEST(StartRun, TheConsoleRefusesToOpenWithoutTheEndsOfAPrint)
{
#ifdef _WIN32
    const std::set<std::string> detailCalls = {"GetStdHandle", "WriteStream"};
#else
    const std::set<std::string> detailCalls = {"write"};
#endif
    for (const bool breakMissing : {true, false}) {
        SCOPED_TRACE(breakMissing ? "breakEnd unset" : "pendingErrorCheck unset");
        HostCallsKept kept;
        std::optional<RunEnded> ended;
        std::set<std::string> called;
        const std::string written = StandardErrorOf([&] {
            RunEndCatcher catcher;
            (breakMissing ? breakEnd : pendingErrorCheck) = nullptr;
            ResetHostCallCounts();
            ended = EndOf(OpenConsole);
            ForEachHostCall(host, [&called](const char* name, HostCallKind, const auto& entry) {
                if (entry.count.load(std::memory_order_relaxed) > 0)
                    called.insert(name);
            });
        });
        ASSERT_TRUE(ended.has_value()) << "the console opened";
        EXPECT_EQ(ended->status, 51);
        EXPECT_EQ(written,
                  "romlist: starting: the console was opened before the ends of a print were "
                  "handed to it\n");
        for (const std::string& name : called)
            EXPECT_TRUE(detailCalls.contains(name)) << name << " was called";
    }
}

} // namespace
