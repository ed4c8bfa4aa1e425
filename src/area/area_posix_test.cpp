// The area file's opens as a POSIX host answers them: the access modes
// asked in turn, a FIFO, the calls each open costs, a directory whose
// letter case differs from the name's.
#include "area/area.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/failure_note.h"
#include "platform/posix/host_calls.h"

#include "area_fixture.h"
#include "files.h"
#include "in_child.h"
#include "run_end.h"

namespace fs = std::filesystem;

namespace {

TEST_F(AreaFixture, LowerCaseSpellingOnDiskIsFound)
{
    WriteAreaFile(std::string(8192, '\x02'), "farea.dat");
    fs::rename(base / "MWORK", base / "mwork");
    LoadArea(2);
    EXPECT_EQ(AreaCount(), 2);
    CloseAreaFile();
    EXPECT_EQ(AreaOfflineCd(), 0x0202);
    EXPECT_FALSE(fs::exists(base / "mwork" / "FAREA.DAT"));
}

// The open before the count, the run's first, looks at what the area file
// is (one call more); no other record read pays for it, record 1 of a CD
// included. A FIFO is refused there, at the open, before anything is read.
TEST_F(AreaFixture, OnlyTheOpenBeforeTheCountLooksAtWhatTheFileIs)
{
    WriteAreaFile(std::string(8192, '\x04'));
    ResetHostCallCounts();
    LoadArea(1);
    EXPECT_EQ(AreaCount(), 2);
    CloseAreaFile();
    EXPECT_EQ(CountHostCalls().stat, 2u); // the look, and the length for the count
    for (int32_t n : {1, 2, 1}) {
        ResetHostCallCounts();
        LoadArea(n);
        CloseAreaFile();
        EXPECT_EQ(TotalHostCalls(), 3u) << "record " << n;
        EXPECT_EQ(CountHostCalls().stat, 0u) << "record " << n;
    }
    ForgetAreaFile();
    fs::remove(base / "MWORK" / "FAREA.DAT");
    ASSERT_EQ(mkfifo((base / "MWORK" / "FAREA.DAT").c_str(), 0666), 0);
    ResetHostCallCounts();
    EXPECT_EQ(EndStatus([] { LoadArea(1); }), 75);
    EXPECT_EQ(CountHostCalls().io, 0u);
    EXPECT_EQ(currentStep, 65568u);
}

// Every open asks for read-only first, and nothing is kept from one open to
// the next: a record of a file that can be read costs one open, one read
// and one close whatever opened it before, and a file that may only be
// written opens write-only after two refusals, its read refused. (As the
// unprivileged user, whom the modes bind.)
TEST_F(AreaFixture, EveryOpenAsksForReadOnlyFirstAndKeepsNothing)
{
    const fs::path file = base / "MWORK" / "FAREA.DAT";
    WriteAreaFile(std::string(4096, '\x07') + std::string(4096, '\x08'));
    fs::permissions(scratch.path,
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(base / "MWORK",
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    chmod(file.c_str(), 0444);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(file.c_str(), unprivilegedUser, unprivilegedUser), 0);
    }
    const std::string seen
        = RunInChild([&] {
              if (!BecomeUnprivileged())
                  return std::string("cannot change to the unprivileged user");
              std::string answers;
              // The record's offlineCd (or the error that ended the run),
              // the opens and all calls.
              auto load = [&](int32_t n, mode_t mode, bool count = false) {
                  chmod(file.c_str(), mode);
                  ResetHostCallCounts();
                  const int status = EndStatus([n, count] {
                      LoadArea(n);
                      if (count)
                          AreaCount();
                      CloseAreaFile();
                  });
                  answers += (status < 0 ? std::to_string(AreaOfflineCd())
                                         : "error " + std::to_string(status))
                      + " " + std::to_string(CountHostCalls().open) + "/"
                      + std::to_string(TotalHostCalls()) + "\n";
              };
              load(1, 0444, true); // the run's first
              load(2, 0444);
              load(1, 0666); // read/write would open it: read-only is asked all the same
              load(2, 0222); // read-only and read/write refused: write-only
              load(1, 0444); // nothing kept from the write-only open
              return answers;
          }).answer;
    EXPECT_EQ(seen,
              // The open, the look at what the file is, the read, the
              // length, the close.
              "1799 1/5\n"
              "2056 1/3\n"
              "1799 1/3\n"
              // Through a write-only handle nothing is read; the end of the
              // run closes it.
              "error 75 3/4\n"
              "1799 1/3\n");
}

// The access modes the area file's opens ask for, in turn, and what each is
// answered (0: the real open; else that errno): read-only first, the
// writing modes only after read-only was refused as access denied, and
// when all three are refused read-only's refusal, with its detail.
struct ModeAnswers {
    int readOnly = 0, readWrite = 0, writeOnly = 0;
};
ModeAnswers modeAnswers;
std::string modesAsked;

int AnswerByMode(const char* path, int flags, mode_t mode)
{
    if (std::string_view(path).ends_with("FAREA.DAT") && (flags & O_CREAT) == 0) {
        const int access = flags & O_ACCMODE;
        modesAsked += access == O_RDONLY ? "r " : access == O_RDWR ? "rw " : "w ";
        const int error = access == O_RDONLY ? modeAnswers.readOnly
            : access == O_RDWR               ? modeAnswers.readWrite
                                             : modeAnswers.writeOnly;
        if (error != 0) {
            errno = error;
            return -1;
        }
    }
    return open(path, flags, mode);
}

TEST_F(AreaFixture, TheModesInTheirOrderAndWhatEachOutcomeIs)
{
    struct Case {
        const char* name;
        ModeAnswers answers;
        std::string asked;
        int status;        // -1: record 1 read
        uint32_t step = 0; // where the run ended
        int hostError = 0; // of the detail: the errno, or 0 with what
        const char* what = nullptr;
    };
    const char* writeOnly
        = "a read through a handle open for writing only (the file may be written, not read)";
    const Case cases[] = {
        {"readable", {}, "r ", -1},
        {"read access refused, read/write opens", {EACCES, 0, 0}, "r rw ", -1},
        {"only writable", {EACCES, EACCES, 0}, "r rw w ", 75, 65584, 0, writeOnly},
        {"all refused", {EACCES, EROFS, EROFS}, "r rw w ", 75, 65568, EACCES},
        // Any refusal of read-only asks the writing modes, as the DOS order
        // would have asked them in turn: its outcome is that order's.
        {"read-only refused by a failing disk, read/write opens", {EIO, 0, 0}, "r rw ", -1},
        {"another's share mode refuses reading",
         {EBUSY, EBUSY, 0},
         "r rw w ",
         75,
         65584,
         0,
         writeOnly},
        {"a failing disk at every mode", {EIO, EIO, EIO}, "r rw w ", 57, 65568, EIO},
        {"a missing directory on the way",
         {ENOTDIR, ENOTDIR, ENOTDIR},
         "r rw w ",
         76,
         65568,
         ENOTDIR},
    };
    WriteAreaFile(std::string(1272, '\0') + std::string("\x09\x00", 2)
                  + std::string(4096 - 1274, '\0'));
    HostCallsKept kept;
    host.open.call = AnswerByMode;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForgetAreaFile();
        modeAnswers = c.answers;
        modesAsked.clear();
        ForgetFailure();
        std::memset(areaRecord, 0xff, sizeof areaRecord);
        const int status = EndStatus([] {
            LoadArea(1);
            CloseAreaFile();
        });
        EXPECT_EQ(modesAsked, c.asked);
        EXPECT_EQ(status, c.status);
        if (c.status < 0) {
            EXPECT_EQ(AreaOfflineCd(), 9);
            continue;
        }
        EXPECT_EQ(currentStep, c.step);
        EXPECT_EQ(static_cast<int>(failureNote.number), c.status);
        EXPECT_EQ(failureNote.hostError, c.hostError);
        EXPECT_STREQ(failureNote.what, c.what);
        EXPECT_TRUE(NotedText(failureNote.path).ends_with("FAREA.DAT"))
            << NotedText(failureNote.path);
    }
    // A lease that outlasts its break time refuses read-only with EAGAIN
    // at every try: that is no refusal of the read access, so no writing
    // mode is asked, and the open reports it (70). The waits are not slept.
    ForgetAreaFile();
    host.nanosleep.call = [](const timespec*, timespec*) { return 0; };
    modeAnswers = {EAGAIN, 0, 0};
    modesAsked.clear();
    EXPECT_EQ(EndStatus([] { LoadArea(1); }), 70);
    EXPECT_GT(modesAsked.size(), 4u);
    EXPECT_EQ(modesAsked.find('w'), std::string::npos) << modesAsked;
    EXPECT_EQ(failureNote.hostError, EAGAIN);
    EXPECT_EQ(currentStep, 65568u);

    // A missing file is created by the open before the count, once, and
    // opened read-only again; after the count it is 53, nothing created.
    ForgetAreaFile();
    fs::remove(base / "MWORK" / "FAREA.DAT");
    modeAnswers = {};
    modesAsked.clear();
    LoadArea(1);
    EXPECT_EQ(AreaCount(), 0);
    CloseAreaFile();
    EXPECT_EQ(modesAsked, "r r ");
    EXPECT_EQ(fs::file_size(base / "MWORK" / "FAREA.DAT"), 0u);
    fs::remove(base / "MWORK" / "FAREA.DAT");
    modesAsked.clear();
    EXPECT_EQ(EndStatus([] { LoadArea(1); }), 53);
    EXPECT_EQ(modesAsked, "r ");
    EXPECT_FALSE(fs::exists(base / "MWORK" / "FAREA.DAT"));
}

// A host that answers no byte from this position on, whatever size the
// file reports (a FUSE or network file system); -1: the real pread.
off_t answersEndAt = -1;
ssize_t PreadEndingEarly(int fd, void* buffer, size_t count, off_t at)
{
    if (answersEndAt >= 0 && at + static_cast<off_t>(count) > answersEndAt)
        count = at >= answersEndAt ? 0 : static_cast<size_t>(answersEndAt - at);
    return count == 0 ? 0 : pread(fd, buffer, count, at);
}

// A record at or below the count taken at the start that comes back short
// was not cut by right: the file changed under the run. Read as zeros it
// would delete the lists of every later CD; it ends the run with 62 at the
// record's read, naming the file and the record. The partial record behind
// the count still reads as it is, bytes and then zeros.
TEST_F(AreaFixture, ACountedRecordThatComesBackShortIs62)
{
    const std::string path = (base / "MWORK" / "FAREA.DAT").string();
    const std::string bytes = PatternBytes(3 * 4096 + 1000); // three records, and a part
    struct Case {
        const char* name;
        off_t cutTo;        // the file cut in place to this length; -1: left whole
        off_t answersEndAt; // the host's reads end here; -1: where the file ends
        int32_t record;
        int number; // 0: read as it is
    };
    const Case cases[] = {
        {"cut in the middle of record 2", 4096 + 1272, -1, 2, 62},
        {"cut at the end of record 1, record 3", 4096, -1, 3, 62},
        {"cut to nothing, record 1", 0, -1, 1, 62},
        {"cut in the middle of record 2, record 1", 4096 + 1272, -1, 1, 0},
        {"a host answering nothing from inside record 3", -1, 2 * 4096 + 100, 3, 62},
        {"a host answering nothing from the start of record 2", -1, 4096, 2, 62},
        {"the partial record behind the count", -1, -1, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForgetAreaFile();
        WriteAreaFile(bytes);
        LoadArea(1);
        ASSERT_EQ(AreaCount(), 3);
        CloseAreaFile();
        if (c.cutTo >= 0) {
            ASSERT_EQ(truncate(path.c_str(), c.cutTo), 0);
        }
        HostCallsKept kept;
        answersEndAt = c.answersEndAt;
        host.pread.call = PreadEndingEarly;
        ForgetFailure();
        const int status = EndStatus([&] {
            LoadArea(c.record);
            CloseAreaFile();
        });
        if (c.number == 0) {
            EXPECT_EQ(status, -1);
            std::string expected
                = bytes.substr(static_cast<std::size_t>(c.record - 1) * 4096, 4096);
            expected.resize(4096, '\0');
            EXPECT_EQ(std::memcmp(areaRecord, expected.data(), 4096), 0);
            continue;
        }
        EXPECT_EQ(status, c.number);
        EXPECT_EQ(currentStep, 65584u);
        EXPECT_EQ(failureNote.number, ErrorNumber {62});
        EXPECT_EQ(failureNote.hostError, 0);
        EXPECT_EQ(NotedText(failureNote.path), path);
        ASSERT_NE(failureNote.what, nullptr);
        EXPECT_EQ(std::string(failureNote.what),
                  "record " + std::to_string(c.record)
                      + " of the 3 counted lies past its end now (the file changed under the run)");
    }
    answersEndAt = -1;
}

} // namespace
