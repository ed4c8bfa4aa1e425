// The unit tests' one way to open a list through the file layer, so that a
// change of the list open's signature is one edit for all of them.
#pragma once

#include <string_view>

#include "platform/dos_file.h"

inline ErrorNumber OpenList(std::string_view dosName, Handle& handle)
{
    return DosOpenList(dosName, handle);
}
