// EINTR is no failure: every call that the file services, the letter-case
// look-ups, the stat of a report's directory and the start's /dev/null opens
// make is made again for as long as a signal interrupts it, once, twice or
// three times in a row, and an unlink that took effect before the
// interruption is done. The host-call table hands each call its
// interruptions, so that the count of calls is exact.

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/host_error.h"
#include "platform/posix/host_calls.h"
#include "platform/posix/letter_case.h"
#include "platform/process.h"

#include "files.h"
#include "in_child.h"
#include "open_list.h"
#include "temp_dir.h"

namespace {

// The entry host.*member answering its next calls with EINTR: before the
// call is made (the host refused at once), or after the real call took
// effect (a network file system's unlink, done and then interrupted).
enum class When { before, afterTakingEffect };

template<auto member, typename Entry = std::remove_reference_t<decltype(host.*member)>>
struct Interruptions;
template<auto member, typename Result, typename... Arguments>
struct Interruptions<member, HostCall<Result(Arguments...)>> {
    static inline typename HostCall<Result(Arguments...)>::Function real = nullptr;
    static inline int left = 0;
    static inline When when = When::before;

    static Result Call(Arguments... arguments)
    {
        if (left == 0)
            return real(arguments...);
        --left;
        if (when == When::afterTakingEffect)
            real(arguments...);
        errno = EINTR;
        if constexpr (std::is_pointer_v<Result>)
            return nullptr;
        else
            return Result {-1};
    }
};

// The next times calls of the entry interrupted; every later one is the
// call the entry held before.
template<auto member> void Interrupt(int times, When when = When::before)
{
    using Entry = Interruptions<member>;
    if ((host.*member).call != Entry::Call)
        Entry::real = (host.*member).call;
    Entry::left = times;
    Entry::when = when;
    (host.*member).call = Entry::Call;
}

template<auto member> uint64_t Calls()
{
    return (host.*member).count.load();
}

std::string Read(Handle handle)
{
    char buffer[64];
    uint32_t got = 0;
    if (const ErrorNumber error = DosRead(handle, buffer, sizeof buffer, got);
        error != ErrorNumber::none)
        return "error " + std::to_string(static_cast<int>(error));
    return std::string(buffer, got);
}

// The host path that the DOS name resolves to, or the error.
std::string Resolved(const std::string& dosName)
{
    HostName name;
    if (const ErrorNumber error = BuildHostName(dosName, name); error != ErrorNumber::none)
        return "error " + std::to_string(static_cast<int>(error));
    std::string resolved;
    if (const ErrorNumber error = ResolveLetterCase(name, resolved); error != ErrorNumber::none)
        return "refused, error " + std::to_string(static_cast<int>(error));
    return resolved;
}

// A directory that may be entered but not listed (mode 0333), for root too:
// the listing is refused, so only the direct look-ups can find a spelling.
DIR* Unlisted(const char*)
{
    errno = EACCES;
    return nullptr;
}

class Interrupted : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { ResetHostCallCounts(); }
    void TearDown() override
    {
        CloseAllFiles();
        ForgetKeptFiles();
    }
    std::string Path(const std::string& name) const { return scratch / name; }

    HostCallsKept kept;
    TempDir scratch {"romlist-interrupted"};
    const int times = GetParam();
};

TEST_P(Interrupted, TheOpenOfAFile)
{
    WriteBytes(Path("f"), "abc");
    Interrupt<&HostCalls::open>(times);
    Handle handle = noHandle;
    ASSERT_EQ(DosOpen(Path("f"), Access::readOnly, FileUse::input, handle), ErrorNumber::none);
    EXPECT_EQ(Calls<&HostCalls::open>(), 1u + times);
    EXPECT_EQ(Read(handle), "abc");
}

TEST_P(Interrupted, AReadAndAWrite)
{
    WriteBytes(Path("f"), "abc");
    Handle handle = noHandle;
    ASSERT_EQ(DosOpen(Path("f"), Access::readWrite, FileUse::input, handle), ErrorNumber::none);
    Interrupt<&HostCalls::pread>(times);
    EXPECT_EQ(Read(handle), "abc");
    // The read that delivers the three bytes is continued once more, to the
    // end of the file, which a read of 0 tells.
    EXPECT_EQ(Calls<&HostCalls::pread>(), 2u + times);
    Interrupt<&HostCalls::pwrite>(times);
    EXPECT_EQ(DosWrite(handle, "de", 2), ErrorNumber::none);
    EXPECT_EQ(Calls<&HostCalls::pwrite>(), 1u + times);
    EXPECT_EQ(ReadBytes(Path("f")), "abcde");
}

TEST_P(Interrupted, TheCutAndTheLength)
{
    WriteBytes(Path("f"), "abcdef");
    Handle handle = noHandle;
    ASSERT_EQ(DosOpen(Path("f"), Access::readWrite, FileUse::input, handle), ErrorNumber::none);
    DosSeek(handle, 2);
    Interrupt<&HostCalls::ftruncate>(times);
    EXPECT_EQ(DosWrite(handle, nullptr, 0), ErrorNumber::none);
    EXPECT_EQ(Calls<&HostCalls::ftruncate>(), 1u + times);
    Interrupt<&HostCalls::fstat>(times);
    uint64_t length = 0;
    EXPECT_EQ(DosFileLength(handle, length), ErrorNumber::none);
    EXPECT_EQ(Calls<&HostCalls::fstat>(), 1u + times);
    EXPECT_EQ(length, 2u);
}

// The delete's three calls: the open of the list's directory, the look in
// it and the unlink in it.
TEST_P(Interrupted, TheLookAndTheUnlinkOfADelete)
{
    WriteBytes(Path("a"), "");
    Interrupt<&HostCalls::open>(times);
    Interrupt<&HostCalls::fstatat>(times);
    EXPECT_EQ(DosDelete(Path("a"), IdentityAt(Path("a"))), ErrorNumber::none);
    EXPECT_EQ(Calls<&HostCalls::open>(), 1u + times);
    EXPECT_EQ(Calls<&HostCalls::fstatat>(), 1u + times);
    EXPECT_FALSE(PathExists(Path("a")));

    WriteBytes(Path("b"), "");
    ResetHostCallCounts();
    Interrupt<&HostCalls::unlinkat>(times);
    EXPECT_EQ(DosDelete(Path("b"), IdentityAt(Path("b"))), ErrorNumber::none);
    EXPECT_EQ(Calls<&HostCalls::unlinkat>(), 1u + times);
    EXPECT_FALSE(PathExists(Path("b")));
}

// The name is gone when the unlink is made again: that is its success, not
// a file not found.
TEST_P(Interrupted, AnUnlinkThatTookEffectIsDone)
{
    WriteBytes(Path("c"), "");
    Interrupt<&HostCalls::unlinkat>(times, When::afterTakingEffect);
    EXPECT_EQ(DosDelete(Path("c"), IdentityAt(Path("c"))), ErrorNumber::none);
    EXPECT_FALSE(PathExists(Path("c")));
}

// The exact and the capitals spelling, each looked up directly in a
// directory that may not be listed: an interrupted look-up is no "missing".
TEST_P(Interrupted, TheLetterCaseLookUps)
{
    MakeDirectory(Path("d"));
    WriteBytes(Path("d/DATA.TXT"), "");
    host.opendir.call = Unlisted;
    for (const char* spelled : {"DATA.TXT", "data.txt"}) {
        SCOPED_TRACE(spelled);
        ResetHostCallCounts();
        // data.txt: its exact spelling is missing (one look-up), the listing
        // is refused, then the capitals are looked up.
        const uint64_t exactLookUps = std::string(spelled) == "data.txt" ? 1 : 0;
        Interrupt<&HostCalls::fstatat>(times);
        EXPECT_EQ(Resolved(Path("d") + "\\" + spelled), Path("d/DATA.TXT"));
        EXPECT_EQ(Calls<&HostCalls::fstatat>(), exactLookUps + 1 + times);
        EXPECT_EQ(Calls<&HostCalls::opendir>(), exactLookUps);
    }
}

// The listing of a directory, opened and read, when neither direct look-up
// finds the spelling.
TEST_P(Interrupted, TheListingOfADirectory)
{
    MakeDirectory(Path("d"));
    WriteBytes(Path("d/Data.Txt"), "");
    Interrupt<&HostCalls::opendir>(times);
    EXPECT_EQ(Resolved(Path("d") + "\\data.txt"), Path("d/Data.Txt"));
    EXPECT_EQ(Calls<&HostCalls::opendir>(), 1u + times);
    ResetHostCallCounts();
    Interrupt<&HostCalls::readdir>(times);
    EXPECT_EQ(Resolved(Path("d") + "\\data.txt"), Path("d/Data.Txt"));
    EXPECT_GE(Calls<&HostCalls::readdir>(), 1u + times);
}

// The stat of a missing file's directory, which tells file not found from
// path not found.
TEST_P(Interrupted, TheStatOfAReportsDirectory)
{
    Interrupt<&HostCalls::stat>(times);
    EXPECT_TRUE(LastDirectoryExists(Path("missing")));
    EXPECT_EQ(Calls<&HostCalls::stat>(), 1u + times);
    Interrupt<&HostCalls::stat>(times);
    EXPECT_EQ(ErrorNumberOfHostError(ENOENT, HostOperation::open, Path("missing")),
              ErrorNumber::fileNotFound);
}

// A standard descriptor left closed is opened on /dev/null at the start,
// however often that open is interrupted; the start does not end the run.
TEST_P(Interrupted, TheStartsOpensOfDevNull)
{
    static int interruptions;
    interruptions = times;
    const ChildEnd end = RunInChild([] {
        close(STDIN_FILENO);
        Interrupt<&HostCalls::open>(interruptions);
        ResetHostCallCounts();
        StartProcess();
        struct stat opened { };
        struct stat null { };
        const bool isNull = fstat(STDIN_FILENO, &opened) == 0 && stat("/dev/null", &null) == 0
            && opened.st_rdev == null.st_rdev && S_ISCHR(opened.st_mode);
        return std::string(isNull ? "/dev/null" : "not /dev/null") + " after "
            + std::to_string(Calls<&HostCalls::open>()) + " opens";
    });
    EXPECT_EQ(end.answer, "/dev/null after " + std::to_string(times + 1) + " opens");
}

INSTANTIATE_TEST_SUITE_P(InARow, Interrupted, ::testing::Values(1, 2, 3),
                         [](const auto& param) { return std::to_string(param.param) + "Times"; });

} // namespace
