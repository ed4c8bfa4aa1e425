// For unit tests that link the program's own code: the file services' host
// calls, and the row log's, handed the answers a host can give, by the
// table of host calls (platform/posix/host_calls.h). One kind of call is
// picked, and from its K-th call on, for a number of calls in a row, it is
// interrupted (before or after it took effect), answered in pieces or
// with no byte, refused with an error, or made after a race has changed
// the library. Every call
// of a run may be traced, with what stood on disk and on standard error
// just before it, so that a test can say from a plain run how a run that
// met an answer at any call must end.
#pragma once

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/fatal.h"
#include "platform/posix/host_calls.h"
#include "tree.h"

enum class CallKind {
    open,
    stat,
    fstat,
    fstatat,
    opendir,
    readdir,
    closedir,
    pread,
    pwrite,
    ftruncate,
    unlinkat,
    close,
    write, // the row log's and the detail line's, on standard error
    count
};
inline constexpr int callKindCount = static_cast<int>(CallKind::count);
inline constexpr const char* callKindNames[callKindCount]
    = {"open",  "stat",   "fstat",     "fstatat",  "opendir", "readdir", "closedir",
       "pread", "pwrite", "ftruncate", "unlinkat", "close",   "write"};

enum class Answer {
    real,
    interrupted,            // EINTR, the call not made
    interruptedAfterEffect, // the call made, then EINTR (close, unlink)
    pieces,                 // a read or write of at most piece bytes
    error,                  // the call not made, errno error
    endOfFile,              // a read answered with 0 bytes, whatever size the file reported
};

// The answer handed to the calls of kind from the first-th for times calls
// in a row (counted from 1, over the whole run), or, with onePath, to the
// first-th and the calls of the kind on its path that come after it (an
// open made again while other opens come between). race, when set, runs
// just before the first of them is made, with the path it concerns.
struct AnswerPlan {
    CallKind kind = CallKind::count; // count: no call is answered
    int first = 0;
    int times = 0;
    Answer answer = Answer::real;
    int error = 0;
    std::size_t piece = 0;
    void (*race)(const std::string& path) = nullptr;
    bool onePath = false;
};

// One call as a traced run made it, and what stood before it was made.
struct TracedCall {
    CallKind kind;
    int k;                 // the k-th call of its kind
    std::string path;      // the host path it concerns ("" for none)
    uint32_t step;         // the step in progress
    Tree treeBefore;       // the library
    std::size_t logBefore; // the bytes on standard error
    std::size_t bytes;     // a write's length
    bool onList;           // a call on the list open at the time
    bool listCut;          // that list was cut at its open already
    std::string list;      // the list open at the time ("" for none), its host path
    int flags;             // an open's flags, and a close's: its descriptor's
    bool inDirectory;      // made in a directory opened for it, not by a path
};

// What the answered calls share with the test; plain data, as the table's
// entries are plain functions.
struct AnsweredCalls {
    HostCalls real = host; // the table as the test found it
    AnswerPlan plan;
    int seen[callKindCount] = {};
    // The run's descriptors and listings by what they opened; every close
    // of one that is not open is a fault of the run.
    std::map<int, std::string> openFiles;
    std::map<int, int> openFlags; // the flags each was opened with
    std::map<DIR*, std::string> openListings;
    std::vector<std::string> faults;
    // The bytes that reads and writes moved, by kind: a read in pieces that
    // is not continued shows here even where the bytes it left out were
    // never looked at.
    uint64_t moved[callKindCount] = {};
    // onePath: the path answered, and how many calls on it are left.
    std::string answerPath;
    int answersLeft = 0;
    // The waits asked for (nanosleep), in milliseconds: made in no time.
    int64_t waited = 0;
    // Tracing: the library's root, and the calls.
    bool tracing = false;
    std::string root;
    std::vector<TracedCall> trace;
    // The list open now (its descriptor, or -1) and whether it was cut.
    int listFd = -1;
    bool listCut = false;
    std::string listDirectory; // the host path of the list directory
};
inline AnsweredCalls answered;

// The decision for one call: made as it is, refused with errno, or made
// with a count of at most piece bytes, or made and then said interrupted.
struct CallDecision {
    bool refuse = false;
    int error = 0;
    std::size_t piece = 0;
    bool afterEffect = false;
    bool endOfFile = false;
};

inline std::size_t StandardErrorLength()
{
    struct stat info;
    return ::fstat(STDERR_FILENO, &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
}

inline CallDecision Visit(CallKind kind, const std::string& path, int fd = -1,
                          std::size_t bytes = 0, int flags = 0, bool inDirectory = false)
{
    AnsweredCalls& a = answered;
    const int k = ++a.seen[static_cast<int>(kind)];
    if (a.tracing) {
        const bool onList = fd >= 0 && fd == a.listFd;
        a.trace.push_back(
            {kind, k, path, currentStep, ReadTree(a.root), StandardErrorLength(), bytes, onList,
             a.listCut, a.listFd >= 0 ? a.openFiles[a.listFd] : std::string(), flags, inDirectory});
    }
    const AnswerPlan& plan = a.plan;
    if (plan.kind != kind)
        return {};
    if (plan.onePath) {
        if (k == plan.first) {
            a.answerPath = path;
            a.answersLeft = plan.times;
        }
        if (a.answersLeft == 0 || path != a.answerPath)
            return {};
        --a.answersLeft;
    } else if (k < plan.first || k >= plan.first + plan.times) {
        return {};
    }
    if (k == plan.first && plan.race != nullptr)
        plan.race(path);
    switch (plan.answer) {
    case Answer::interrupted:
        return {true, EINTR};
    case Answer::interruptedAfterEffect:
        return {false, EINTR, 0, true};
    case Answer::pieces:
        return {false, 0, plan.piece};
    case Answer::error:
        return {true, plan.error};
    case Answer::endOfFile:
        return {.endOfFile = true};
    case Answer::real:
        break;
    }
    return {};
}

template<typename Result> Result Refused(int error)
{
    errno = error;
    if constexpr (std::is_pointer_v<Result>)
        return nullptr;
    else
        return -1;
}

inline std::size_t Piece(const CallDecision& d, std::size_t count)
{
    return d.piece != 0 && d.piece < count ? d.piece : count;
}

inline std::string PathOfFd(int fd)
{
    if (fd == STDERR_FILENO)
        return "standard error";
    const auto it = answered.openFiles.find(fd);
    return it == answered.openFiles.end() ? std::string() : it->second;
}

// A result that took effect, told as the decision says.
template<typename Result> Result Told(const CallDecision& d, Result result)
{
    if (d.afterEffect)
        return Refused<Result>(EINTR);
    return result;
}

namespace answered_calls {

inline ssize_t Moved(CallKind kind, ssize_t n)
{
    if (n > 0)
        answered.moved[static_cast<int>(kind)] += static_cast<uint64_t>(n);
    return n;
}

inline int Open(const char* path, int flags, mode_t mode)
{
    const CallDecision d = Visit(CallKind::open, path, -1, 0, flags);
    if (d.refuse)
        return Refused<int>(d.error);
    const int fd = answered.real.open.call(path, flags, mode);
    if (fd >= 0) {
        answered.openFiles[fd] = path;
        answered.openFlags[fd] = flags;
        const std::string& lists = answered.listDirectory;
        if ((flags & O_ACCMODE) == O_WRONLY && !lists.empty()
            && std::string_view(path).starts_with(lists + "/")) {
            answered.listFd = fd;
            answered.listCut = false;
        }
    }
    return Told(d, fd);
}

inline int Stat(const char* path, struct stat* info)
{
    const CallDecision d = Visit(CallKind::stat, path);
    return d.refuse ? Refused<int>(d.error) : Told(d, answered.real.stat.call(path, info));
}

inline int Fstat(int fd, struct stat* info)
{
    const CallDecision d = Visit(CallKind::fstat, PathOfFd(fd), fd, 0, answered.openFlags[fd]);
    return d.refuse ? Refused<int>(d.error) : Told(d, answered.real.fstat.call(fd, info));
}

// The path of a name in a directory opened for the call, or by itself.
inline std::string PathIn(int dirfd, const char* name)
{
    return dirfd == AT_FDCWD ? std::string(name) : PathOfFd(dirfd) + "/" + name;
}

inline int Fstatat(int dirfd, const char* path, struct stat* info, int flags)
{
    const CallDecision d
        = Visit(CallKind::fstatat, PathIn(dirfd, path), -1, 0, flags, dirfd != AT_FDCWD);
    return d.refuse ? Refused<int>(d.error)
                    : Told(d, answered.real.fstatat.call(dirfd, path, info, flags));
}

inline DIR* Opendir(const char* path)
{
    const CallDecision d = Visit(CallKind::opendir, path);
    if (d.refuse)
        return Refused<DIR*>(d.error);
    DIR* dir = answered.real.opendir.call(path);
    if (dir != nullptr)
        answered.openListings[dir] = path;
    return dir;
}

inline dirent* Readdir(DIR* dir)
{
    const CallDecision d = Visit(CallKind::readdir, answered.openListings[dir]);
    return d.refuse ? Refused<dirent*>(d.error) : answered.real.readdir.call(dir);
}

// A listing's close, like a descriptor's, has taken effect whatever it says.
inline int Closedir(DIR* dir)
{
    const CallDecision d = Visit(CallKind::closedir, answered.openListings[dir]);
    if (answered.openListings.erase(dir) == 0)
        answered.faults.push_back("a listing closed that was not open");
    const int result = answered.real.closedir.call(dir);
    return d.refuse || d.afterEffect ? Refused<int>(d.error) : result;
}

inline ssize_t Pread(int fd, void* buffer, size_t count, off_t at)
{
    const CallDecision d = Visit(CallKind::pread, PathOfFd(fd), fd, count);
    if (d.refuse)
        return Refused<ssize_t>(d.error);
    if (d.endOfFile)
        return 0;
    return Moved(CallKind::pread, answered.real.pread.call(fd, buffer, Piece(d, count), at));
}

inline ssize_t Pwrite(int fd, const void* buffer, size_t count, off_t at)
{
    const CallDecision d = Visit(CallKind::pwrite, PathOfFd(fd), fd, count);
    if (d.refuse)
        return Refused<ssize_t>(d.error);
    return Moved(CallKind::pwrite, answered.real.pwrite.call(fd, buffer, Piece(d, count), at));
}

inline ssize_t Write(int fd, const void* buffer, size_t count)
{
    const CallDecision d = Visit(CallKind::write, PathOfFd(fd), fd, count);
    if (d.refuse)
        return Refused<ssize_t>(d.error);
    return Moved(CallKind::write, answered.real.write.call(fd, buffer, Piece(d, count)));
}

inline int Ftruncate(int fd, off_t length)
{
    const CallDecision d = Visit(CallKind::ftruncate, PathOfFd(fd), fd);
    if (d.refuse)
        return Refused<int>(d.error);
    const int result = answered.real.ftruncate.call(fd, length);
    if (result == 0 && fd == answered.listFd && length == 0)
        answered.listCut = true;
    return Told(d, result);
}

inline int Unlinkat(int dirfd, const char* path, int flags)
{
    const CallDecision d
        = Visit(CallKind::unlinkat, PathIn(dirfd, path), -1, 0, flags, dirfd != AT_FDCWD);
    return d.refuse ? Refused<int>(d.error)
                    : Told(d, answered.real.unlinkat.call(dirfd, path, flags));
}

// Linux releases the descriptor whatever close says: every answer but the
// real one is a close made and then refused.
inline int Close(int fd)
{
    const CallDecision d = Visit(CallKind::close, PathOfFd(fd), fd, 0, answered.openFlags[fd]);
    if (answered.openFiles.erase(fd) == 0)
        answered.faults.push_back("descriptor " + std::to_string(fd) + " closed but not open");
    if (fd == answered.listFd)
        answered.listFd = -1;
    const int result = answered.real.close.call(fd);
    return d.refuse || d.afterEffect ? Refused<int>(d.error) : result;
}

// A wait is told as done at once, and counted.
inline int Nanosleep(const timespec* wanted, timespec* left)
{
    answered.waited += static_cast<int64_t>(wanted->tv_sec) * 1000 + wanted->tv_nsec / 1'000'000;
    if (left != nullptr)
        *left = {};
    return 0;
}

} // namespace answered_calls

// Puts the answering calls in the table's place (the caller keeps the table
// with HostCallsKept) and starts with no plan, no trace and no fault.
inline void AnswerHostCalls()
{
    answered = AnsweredCalls {};
    answered.real = host;
    using namespace answered_calls;
    host.open.call = Open;
    host.stat.call = Stat;
    host.fstat.call = Fstat;
    host.fstatat.call = Fstatat;
    host.opendir.call = Opendir;
    host.readdir.call = Readdir;
    host.closedir.call = Closedir;
    host.pread.call = Pread;
    host.pwrite.call = Pwrite;
    host.write.call = Write;
    host.ftruncate.call = Ftruncate;
    host.unlinkat.call = Unlinkat;
    host.close.call = Close;
    host.nanosleep.call = Nanosleep;
}

// Before each run: the plan, the counts, the descriptors and the trace
// start afresh.
inline void StartAnswering(const AnswerPlan& plan, const std::string& root,
                           const std::string& listDirectory, bool tracing)
{
    answered.plan = plan;
    for (int& n : answered.seen)
        n = 0;
    answered.openFiles.clear();
    answered.openFlags.clear();
    answered.openListings.clear();
    answered.faults.clear();
    for (uint64_t& n : answered.moved)
        n = 0;
    answered.answerPath.clear();
    answered.answersLeft = 0;
    answered.waited = 0;
    answered.tracing = tracing;
    answered.root = root;
    answered.trace.clear();
    answered.listFd = -1;
    answered.listCut = false;
    answered.listDirectory = listDirectory;
}
