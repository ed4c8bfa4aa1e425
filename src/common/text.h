// Texts: byte strings of 0 to maxTextLength bytes, any byte value, no
// terminator, compared by byte value. The operations build a new text and
// leave their arguments alone, but for AppendText, which extends the text it
// is handed. A number's decimal form is common/number_to_text.h's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using Text = std::string;

inline constexpr std::size_t maxTextLength = 16366;

Text TrimLeadingSpaces(std::string_view text);

// Remove bytes from the front (or the end) while they are in the set; the
// set is a collection of byte values, not a substring.
Text TrimLeadingAny(std::string_view text, std::string_view set);
Text TrimTrailingAny(std::string_view text, std::string_view set);

// The one-byte text of the code; fatal error 5 outside 0 to 255.
Text CharFromCode(int32_t code);

// a followed by b; fatal error 15 when that would exceed maxTextLength.
Text ConcatText(std::string_view a, std::string_view b);

// ConcatText into an existing text, so that a text rebuilt over and over
// (a path formed anew for every record) keeps its storage.
void AppendText(Text& text, std::string_view tail);
