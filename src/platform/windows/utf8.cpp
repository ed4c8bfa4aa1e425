/*
 * Converts between UTF-16 and UTF-8 one code point at a time. Utf8Of fills a buffer of fixed size,
 * while AppendUtf16 grows a string. Surrogates without a partner are carried as ordinary
 * three-byte values, so text survives the way there and back.
 */
#include "platform/windows/utf8.h"

#include <array>
#include <cstdint>

std::size_t Utf8Of(std::wstring_view text, char* out, std::size_t room)
{
    std::size_t length = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = static_cast<char16_t>(text[i]);
        // Only a high surrogate with a low one right after it is joined: d83d dcbf gives 0x10000 +
        // (0x3d << 10) + 0xbf = 0x1f4bf.
        if (c >= 0xd800 && c < 0xdc00 && i + 1 < text.size()) {
            const char32_t low = static_cast<char16_t>(text[i + 1]);
            if (low >= 0xdc00 && low < 0xe000) {
                c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
                ++i;
            }
        }
        std::array<char, 4> bytes {};
        std::size_t count;
        if (c < 0x80) {
            bytes[0] = static_cast<char>(c);
            count = 1;
        } else if (c < 0x800) {
            bytes[0] = static_cast<char>(0xc0 | (c >> 6));
            bytes[1] = static_cast<char>(0x80 | (c & 0x3f));
            count = 2;
        } else if (c < 0x10000) {
            bytes[0] = static_cast<char>(0xe0 | (c >> 12));
            bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            bytes[2] = static_cast<char>(0x80 | (c & 0x3f));
            count = 3;
        } else {
            bytes[0] = static_cast<char>(0xf0 | (c >> 18));
            bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3f));
            bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            bytes[3] = static_cast<char>(0x80 | (c & 0x3f));
            count = 4;
        }
        // Tested before any byte is stored, so out never ends inside a character; no NUL is added.
        if (length + count > room)
            break;
        for (std::size_t b = 0; b < count; ++b)
            out[length++] = bytes[b];
    }
    return length;
}

void AppendUtf16(std::wstring& path, std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<uint8_t>(bytes[i]);
        const std::size_t count = lead < 0xc0 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        // The mask drops the lead's length bits: c3 a8 has count 2 and mask 0x1f, giving (3 << 6)
        // | 0x28 = 0xe8.
        char32_t c = count == 1 ? lead : lead & (0x7fU >> count);
        for (std::size_t k = 1; k < count && i + k < bytes.size(); ++k)
            c = (c << 6) | (static_cast<uint8_t>(bytes[i + k]) & 0x3fU);
        i += count;
        if (c >= 0x10000) {
            // The low ten bits go to the second unit, those above to the first: 0x1f4bf leaves
            // 0xf4bf, hence d83d dcbf.
            c -= 0x10000;
            path.push_back(static_cast<wchar_t>(0xd800 + (c >> 10)));
            path.push_back(static_cast<wchar_t>(0xdc00 + (c & 0x3ff)));
        } else {
            path.push_back(static_cast<wchar_t>(c));
        }
    }
}
