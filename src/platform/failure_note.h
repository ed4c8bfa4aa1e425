// The last failure of the file services, noted in storage of its own so
// that the end of a run can name the file and the host's reason without
// needing memory: the error number it gave, the host path (or the DOS name)
// it concerned, and the host error or a text of what was wrong.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/error_number.h"

// A path in fixed storage; a longer one keeps its first maxNotedPath bytes.
inline constexpr std::size_t maxNotedPath = 4096;
struct NotedPath {
    char bytes[maxNotedPath];
    std::size_t length = 0;
    bool cut = false; // longer than the storage
};
void SetNotedPath(NotedPath& noted, std::string_view path);
inline std::string_view NotedText(const NotedPath& noted)
{
    return {noted.bytes, noted.length};
}

struct FailureNote {
    ErrorNumber number = ErrorNumber::none; // none: nothing noted
    int hostError = 0;                      // the errno, or 0 where no host call failed
    const char* what = nullptr;             // where no host call failed: what was wrong
    NotedPath path;                         // empty when the failure concerned no file
};
extern FailureNote failureNote;

// The noting functions are marked cold: a failure ends the run or is rare,
// and the paths that succeed (every record read) are then laid out and
// inlined without the failures' room.

// Notes a failed host call on path and gives back number.
[[gnu::cold]] ErrorNumber NoteHostFailure(ErrorNumber number, int hostError, std::string_view path);

// Notes a failure that no host call reported (what: static text) and gives
// back number.
[[gnu::cold]] ErrorNumber NoteWhatWasWrong(ErrorNumber number, std::string_view path,
                                           const char* what);

// After a failure that the run goes on from: nothing is noted.
void ForgetFailure();

// The host's own text of the error, without memory: in buffer, or static.
const char* HostErrorText(int hostError, char* buffer, std::size_t size);
