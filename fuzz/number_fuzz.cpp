// The number reader on arbitrary texts: TextToNumber, then StoreRoundedInt16.
// Besides surviving, every text is held to what can be known about its value
// without 80-bit arithmetic: the exact value where the rules make it exact
// (zeros, the 2^127 and 0 limits, whole numbers that fit 64 bits, the radix
// form), the rounding of short decimal fractions, the bytes that may be
// skipped before and ignored after a number, the sign, and the two outcomes
// of the store. The first ten bytes also make an arbitrary 80-bit value
// whose store is checked against a rounding done here in integers.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/fatal.h"
#include "common/number.h"
#include "common/text_to_number.h"
#include "fuzz_support.h"

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsSkipped(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

std::size_t SkipLeading(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && IsSkipped(text[i]))
        ++i;
    return i;
}

Number Exact(int64_t value, bool negativeZero = false)
{
    Number n = NumberFromInt64(value);
    return negativeZero && value == 0 ? NegateNumber(n) : n;
}

// What the store did: the value, or nothing with error 6 pending. Done twice
// with different destinations, the second time with another error already
// pending, which the store must keep either way.
std::optional<int16_t> Store(const Number& value)
{
    int16_t first = 12345;
    pendingError = ErrorNumber::none;
    StoreRoundedInt16(value, first);
    const ErrorNumber firstPending = pendingError;

    int16_t second = -4321;
    pendingError = ErrorNumber::outOfMemory;
    StoreRoundedInt16(value, second);
    FUZZ_CHECK(pendingError == ErrorNumber::outOfMemory);
    pendingError = ErrorNumber::none;

    if (firstPending == ErrorNumber::none) {
        FUZZ_CHECK(first == second);
        return first;
    }
    FUZZ_CHECK(firstPending == ErrorNumber::overflow);
    FUZZ_CHECK(first == 12345 && second == -4321);
    return std::nullopt;
}

void CheckStoreOfInteger(const std::optional<int16_t>& stored, __int128 integer)
{
    if (integer >= INT16_MIN && integer <= INT16_MAX) {
        FUZZ_CHECK(stored.has_value());
        FUZZ_CHECK(*stored == integer);
    } else {
        FUZZ_CHECK(!stored.has_value());
    }
}

// The radix form (the text holds "&" after the skipped bytes), read here on
// its own from the rules: the value it must give exactly.
int64_t RadixValue(std::string_view text, std::size_t i)
{
    auto at = [&](std::size_t k) { return k < text.size() ? text[k] : '\0'; };
    ++i; // "&"
    int bitsPerDigit = 3;
    switch (at(i)) {
    case 'H':
    case 'h':
        bitsPerDigit = 4;
        ++i;
        break;
    case 'O':
    case 'o':
    case 'Q':
    case 'q':
        ++i;
        break;
    case 'B':
    case 'b':
        bitsPerDigit = 1;
        ++i;
        break;
    default:
        break;
    }
    const unsigned base = 1u << bitsPerDigit;
    auto digitValue = [](char c) -> unsigned {
        if (c >= '0' && c <= '9')
            return static_cast<unsigned>(c - '0');
        if (c >= 'A' && c <= 'F')
            return static_cast<unsigned>(c - 'A' + 10);
        if (c >= 'a' && c <= 'f')
            return static_cast<unsigned>(c - 'a' + 10);
        return 99;
    };
    const char firstDigit = at(i);
    if (digitValue(firstDigit) >= base)
        return 0;
    uint64_t v = 0;
    bool lost = false;
    for (; digitValue(at(i)) < base; ++i) {
        if ((v >> (64 - bitsPerDigit)) != 0)
            lost = true;
        v = (v << bitsPerDigit) | digitValue(at(i));
    }
    if (lost)
        return 0;
    int ampersands = 0;
    int questionMarks = 0;
    if (at(i) == '&')
        ampersands = at(i + 1) == '&' ? 2 : 1;
    else if (at(i) != '%')
        while (questionMarks < 3 && at(i + static_cast<std::size_t>(questionMarks)) == '?')
            ++questionMarks;
    const bool bit63 = (v >> 63) != 0;
    if (questionMarks > 0)
        return bit63 ? 0 : static_cast<int64_t>(v);
    if (firstDigit == '0')
        return static_cast<int64_t>(v);
    if (v < 65536 && (v & 0x8000) != 0 && ampersands == 0)
        return static_cast<int64_t>(v) - 65536;
    if (v >= 65536 && v <= 0xFFFFFFFFu && (v & 0x80000000u) != 0 && ampersands != 2)
        return static_cast<int64_t>(v) - 4294967296;
    return static_cast<int64_t>(v);
}

// The pieces of the decimal form as the rules define them.
struct Decimal {
    bool negative = false;
    uint64_t m = 0;        // the first 18 significant digits
    int64_t s = 0;         // the significant digits
    int64_t p = 0;         // the place of the point
    int64_t x = 0;         // the exponent
    bool fraction = false; // a "." stood in the mantissa
    int64_t fractionDigits = 0;
};

Decimal ReadDecimalPieces(std::string_view text, std::size_t i)
{
    auto at = [&](std::size_t k) { return k < text.size() ? text[k] : '\0'; };
    Decimal d;
    if (at(i) == '+' || at(i) == '-')
        d.negative = at(i++) == '-';
    int64_t zerosAfterPoint = 0;
    bool firstAfterPoint = false;
    for (;; ++i) {
        const char c = at(i);
        if (c == '.' && !d.fraction) {
            d.fraction = true;
            continue;
        }
        if (!IsDigit(c))
            break;
        if (d.fraction)
            ++d.fractionDigits;
        if (d.s == 0 && c == '0') {
            zerosAfterPoint += d.fraction ? 1 : 0;
            continue;
        }
        if (d.s == 0)
            firstAfterPoint = d.fraction;
        if (d.s < 18)
            d.m = d.m * 10 + static_cast<uint64_t>(c - '0');
        ++d.s;
        if (!d.fraction)
            ++d.p;
    }
    if (firstAfterPoint)
        d.p = -zerosAfterPoint;
    const char letter = at(i);
    if (letter == 'E' || letter == 'e' || letter == 'D' || letter == 'd') {
        ++i;
        bool negative = false;
        if (at(i) == '+' || at(i) == '-')
            negative = at(i++) == '-';
        for (; IsDigit(at(i)); ++i) {
            d.x = d.x * 10 + (at(i) - '0');
            if (d.x > 9999)
                d.x = 9999;
        }
        if (negative)
            d.x = -d.x;
    }
    return d;
}

// A short plain decimal ("-12.345", "007", ".5"): at most 12 digits before
// the point and 6 after it, then the end or a byte that continues no number.
// Then the 80-bit value lies so close to the decimal one that its rounding
// to an integer is the decimal's rounding, done here exactly.
std::optional<__int128> RoundedShortDecimal(std::string_view text, std::size_t i)
{
    auto at = [&](std::size_t k) { return k < text.size() ? text[k] : '\0'; };
    bool negative = false;
    if (at(i) == '+' || at(i) == '-')
        negative = at(i++) == '-';
    __int128 whole = 0;
    int wholeDigits = 0;
    for (; IsDigit(at(i)); ++i, ++wholeDigits) {
        if (wholeDigits < 13)
            whole = whole * 10 + (at(i) - '0');
    }
    __int128 fraction = 0;
    __int128 scale = 1;
    int fractionDigits = 0;
    if (at(i) == '.') {
        for (++i; IsDigit(at(i)); ++i, ++fractionDigits) {
            if (fractionDigits < 7) {
                fraction = fraction * 10 + (at(i) - '0');
                scale *= 10;
            }
        }
    }
    const char next = at(i);
    if (wholeDigits + fractionDigits == 0 || wholeDigits > 12 || fractionDigits > 6 || next == '.'
        || next == 'e' || next == 'E' || next == 'd' || next == 'D')
        return std::nullopt;
    __int128 rounded = whole;
    if (2 * fraction > scale || (2 * fraction == scale && (whole & 1) != 0))
        ++rounded;
    return negative ? -rounded : rounded;
}

void CheckText(std::string_view text)
{
    const Number value = TextToNumber(text);
    FUZZ_CHECK(!IsNaN(value) && !IsInfinity(value));
    const std::optional<int16_t> stored = Store(value);

    const std::size_t start = SkipLeading(text);
    if (start < text.size() && text[start] == '&') {
        const int64_t expected = RadixValue(text, start);
        FUZZ_CHECK(value == Exact(expected));
        CheckStoreOfInteger(stored, expected);
    } else {
        const Decimal d = ReadDecimalPieces(text, start);
        const int64_t exponent = d.p + d.x; // the order of magnitude
        const int64_t k = d.x + d.p - (d.s < 18 ? d.s : 18);
        if (d.s == 0 || exponent <= -4933) {
            FUZZ_CHECK(value == Exact(0, d.negative));
            CheckStoreOfInteger(stored, 0);
        } else if (exponent >= 4933) {
            FUZZ_CHECK(value == MakeNumber(d.negative, exponentBias + 127, integerBit));
            FUZZ_CHECK(!stored.has_value());
        } else if (k >= 0 && k <= 19) {
            unsigned __int128 product = d.m;
            for (int64_t j = 0; j < k; ++j)
                product *= 10;
            if (product <= UINT64_MAX) {
                const Number magnitude = NumberFromUint64(static_cast<uint64_t>(product));
                FUZZ_CHECK(value == (d.negative ? NegateNumber(magnitude) : magnitude));
                CheckStoreOfInteger(stored,
                                    d.negative ? -static_cast<__int128>(product)
                                               : static_cast<__int128>(product));
            }
        }
        if (const std::optional<__int128> rounded = RoundedShortDecimal(text, start))
            CheckStoreOfInteger(stored, *rounded);
    }

    // Bytes that continue no number may follow, and anything after them.
    static const std::string_view ends[]
        = {"\r", "\x1A", " ", std::string_view("\0", 1), "x", ",", "\xFF"};
    std::string longer;
    for (std::string_view end : ends) {
        longer.assign(text).append(end);
        FUZZ_CHECK(TextToNumber(longer) == value);
        longer.append(text);
        FUZZ_CHECK(TextToNumber(longer) == value);
    }

    // Blanks, tabs and line feeds in any mix are skipped before the number.
    for (std::string_view skipped : {" ", "\t", "\n", "\n \t\t  \n"}) {
        longer.assign(skipped).append(text);
        FUZZ_CHECK(TextToNumber(longer) == value);
    }

    // A sign in front of a text that holds none of its own.
    if (!text.empty() && !IsSkipped(text[0]) && text[0] != '+' && text[0] != '-'
        && text[0] != '&') {
        longer.assign("-").append(text);
        FUZZ_CHECK(TextToNumber(longer) == NegateNumber(value));
        longer.assign("+").append(text);
        FUZZ_CHECK(TextToNumber(longer) == value);
    }
}

// The nearest integer, halves to even, of a finite value in a supported
// encoding, when it lies in -32768..32767 (nullopt otherwise); unsupported
// encodings are not judged here.
struct Rounding {
    bool judged = false;
    std::optional<int32_t> value;
};

Rounding RoundBits(const Number& n)
{
    Rounding r;
    if (n.exponent != 0 && (n.significand & integerBit) == 0 && n.exponent != maxExponent)
        return r; // an unnormal
    r.judged = true;
    if (n.exponent == maxExponent)
        return r;
    const int shift = (n.exponent == 0 ? 1 : n.exponent) - exponentBias - 63;
    unsigned __int128 magnitude = 0;
    if (shift >= 0) {
        if (n.significand != 0 && shift >= 16)
            return r;
        magnitude = static_cast<unsigned __int128>(n.significand) << shift;
    } else if (-shift <= 64) {
        const int drop = -shift;
        const unsigned __int128 all = n.significand;
        const unsigned __int128 whole = all >> drop;
        const unsigned __int128 rest = all - (whole << drop);
        const unsigned __int128 half = static_cast<unsigned __int128>(1) << (drop - 1);
        magnitude = whole + ((rest > half || (rest == half && (whole & 1) != 0)) ? 1 : 0);
    }
    // Beyond a drop of 64 bits the value is below one half: it rounds to 0.
    if (magnitude > 32768 || (magnitude == 32768 && !n.negative))
        return r;
    r.value = n.negative ? -static_cast<int32_t>(magnitude) : static_cast<int32_t>(magnitude);
    return r;
}

void CheckBits(const uint8_t* data)
{
    uint64_t significand = 0;
    for (int i = 7; i >= 0; --i)
        significand = (significand << 8) | data[i];
    const auto exponent = static_cast<uint16_t>(((data[9] & 0x7F) << 8) | data[8]);
    const Number value = MakeNumber((data[9] & 0x80) != 0, exponent, significand);
    const std::optional<int16_t> stored = Store(value);
    const Rounding expected = RoundBits(value);
    if (!expected.judged)
        return;
    FUZZ_CHECK(stored.has_value() == expected.value.has_value());
    if (stored)
        FUZZ_CHECK(*stored == *expected.value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    CheckText(std::string_view(reinterpret_cast<const char*>(data), size));
    if (size >= 10)
        CheckBits(data);
    return 0;
}
