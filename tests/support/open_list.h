// The unit tests' one way to open a list through the file layer, and to
// name the file a list was written into for its delete, so that a change of
// either signature is one edit for all of them.
#pragma once

#include <string>
#include <string_view>
#include <sys/stat.h>

#include "platform/dos_file.h"

inline ErrorNumber OpenList(std::string_view dosName, Handle& handle)
{
    return DosOpenList(dosName, handle);
}

// The identity of the entry at the host path now (not followed), as a list
// written into it would have kept it; not known where there is none.
inline FileIdentity IdentityAt(const std::string& hostPath)
{
    struct stat info;
    if (lstat(hostPath.c_str(), &info) != 0)
        return {};
    return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino), true};
}
