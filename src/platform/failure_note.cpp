/*
 * Keeps the latest failure in one global record, each new note overwriting the one before. The
 * noting functions hand back the number they were given, so a caller can note and return in one
 * statement.
 */
#include "platform/failure_note.h"

#include <algorithm>
#include <cstring>

FailureNote failureNote;

void SetNotedPath(NotedPath& noted, std::string_view path)
{
    // Exactly maxNotedPath bytes still fit whole, as no terminating NUL is stored.
    noted.cut = path.size() > maxNotedPath;
    noted.length = std::min(path.size(), maxNotedPath);
    // An empty path may have no storage at all (a null data()).
    if (noted.length != 0)
        std::memcpy(noted.bytes, path.data(), noted.length);
}

ErrorNumber NoteHostFailure(ErrorNumber number, int hostError, std::string_view path)
{
    failureNote.number = number;
    failureNote.hostError = hostError;
    failureNote.what = nullptr;
    SetNotedPath(failureNote.path, path);
    return number;
}

ErrorNumber NoteWhatWasWrong(ErrorNumber number, std::string_view path, const char* what)
{
    failureNote.number = number;
    failureNote.hostError = 0;
    failureNote.what = what;
    SetNotedPath(failureNote.path, path);
    return number;
}

void ForgetFailure()
{
    // Resetting the number is enough; the other fields keep their old values until the next note.
    failureNote.number = ErrorNumber::none;
}
