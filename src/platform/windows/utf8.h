// UTF-16, as Windows holds text, and UTF-8, as the reports and the drive
// variables carry it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The UTF-8 of the UTF-16 text into out (room bytes at most, the rest cut at
// a whole character); gives back the length. Needs no memory. A lone
// surrogate is written as the three bytes of its value.
std::size_t Utf8Of(std::wstring_view text, char* out, std::size_t room);

// Appends the UTF-16 of UTF-8 text to path, lone surrogates written as
// Utf8Of writes them given back as they were.
void AppendUtf16(std::wstring& path, std::string_view bytes);
