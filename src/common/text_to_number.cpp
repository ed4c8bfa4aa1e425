#include "common/text_to_number.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "common/fatal.h"

namespace {

// Reads the text byte by byte; the end of the text reads as byte 0, which
// fits no form, so no step needs a length check of its own.
struct Reader {
    std::string_view text;
    std::size_t position = 0;

    char Peek(std::size_t ahead = 0) const
    {
        return position + ahead < text.size() ? text[position + ahead] : '\0';
    }
};

// An optional "+" or "-", consumed; true for "-".
bool TakeSign(Reader& reader)
{
    char c = reader.Peek();
    if (c != '+' && c != '-')
        return false;
    ++reader.position;
    return c == '-';
}

bool IsDecimalDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The decimal form
//
// A decimal number is taken apart into its significant digits d1 d2 d3 ...
// (from the first non-zero digit on), the place of the point among them and
// the exponent after the letter; its value is 0.d1d2d3... times 10 to the
// power (point place + exponent). The value is then formed as one whole
// number, the digits kept, times or divided by one power of ten, each step
// rounded in 80 bits: the system forms it this way, and only the same steps
// give the same last bit.

// The system keeps 18 significant digits, the size of an x87 packed-decimal
// integer; as a whole number below 10^18 they enter the value exactly. It
// drops the later ones without rounding them: 1234567890123456789 reads as
// 1234567890123456780.
constexpr int keptDigitLimit = 18;

// The system holds the exponent at 9999 once its digits pass it. Only a
// text with thousands of zeros before its first digit can tell, and the
// hold keeps any run of exponent digits from overflowing the count.
constexpr int exponentHold = 9999;

// The system checks the order of magnitude against the decimal bounds of
// the 80-bit range (its largest value is about 1.19 * 10^4932) before it
// scales: from 4933 up it gives its overflow value, from -4933 down 0, even
// where the format could still hold the value (10^4932, or a subnormal).
constexpr int orderOfMagnitudeLimit = 4933;

// The highest power of ten among the constants of number.h.
constexpr int largestConstantPower = 4096;

// The mantissa: the digits with at most one ".". The counts are 64-bit, so
// that no text, however long, can overflow them.
struct Mantissa {
    // The first keptDigitLimit significant digits read as a whole number.
    uint64_t keptDigits = 0;
    // Every significant digit, the dropped ones included.
    int64_t significantCount = 0;
    // The mantissa is 0.d1d2d3... times 10^pointPlace: the count of
    // significant digits before the ".", or minus the count of zeros
    // between the "." and the first significant digit.
    int64_t pointPlace = 0;
};

Mantissa ReadMantissa(Reader& reader)
{
    Mantissa mantissa;
    bool seenPoint = false;
    for (;; ++reader.position) {
        char c = reader.Peek();
        if (c == '.' && !seenPoint) {
            seenPoint = true;
            continue;
        }
        if (!IsDecimalDigit(c))
            break;
        if (mantissa.significantCount == 0 && c == '0') {
            // 0.05 is 0.5 times 10^-1: a zero after the "." moves the point.
            if (seenPoint)
                --mantissa.pointPlace;
            continue;
        }
        if (mantissa.significantCount < keptDigitLimit)
            mantissa.keptDigits = mantissa.keptDigits * 10 + static_cast<uint64_t>(c - '0');
        ++mantissa.significantCount;
        if (!seenPoint)
            ++mantissa.pointPlace;
    }
    return mantissa;
}

// The exponent with its sign; 0 when there is none, and also when the
// letter (and sign) has no digit after it.
int ReadExponent(Reader& reader)
{
    char letter = reader.Peek();
    if (letter != 'E' && letter != 'e' && letter != 'D' && letter != 'd')
        return 0;
    ++reader.position;
    bool negative = TakeSign(reader);
    int exponent = 0;
    for (; IsDecimalDigit(reader.Peek()); ++reader.position)
        exponent = std::min(exponent * 10 + (reader.Peek() - '0'), exponentHold);
    return negative ? -exponent : exponent;
}

// 10^amount for 0 <= amount <= largestConstantPower, formed the way the
// system forms it, because each product is rounded and their order decides
// the last bit: the exact 10^(amount mod 8), then one product per set bit
// of amount div 8, lowest bit first, with 10^8, 10^16, ..., 10^4096.
Number PowerOfTenUpToLargestConstant(int amount)
{
    static constexpr uint64_t smallPowers[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
    Number power = NumberFromUint64(smallPowers[amount % 8]);
    int bits = amount / 8;
    for (int i = 0; i < largePowerOfTenCount; ++i) {
        if ((bits & (1 << i)) != 0)
            power = MultiplyNumbers(power, largePowersOfTen[i]);
    }
    return power;
}

// Beyond the largest constant the system takes it once more, times the
// power of the rest. The product may overflow to infinity; a division by it
// then gives 0, as the system's does.
Number PowerOfTen(int amount)
{
    if (amount > largestConstantPower)
        return MultiplyNumbers(largePowersOfTen[largePowerOfTenCount - 1],
                               PowerOfTenUpToLargestConstant(amount - largestConstantPower));
    return PowerOfTenUpToLargestConstant(amount);
}

// digits times 10^scale, with one rounding for the product or quotient. A
// negative scale divides by the power rather than multiplying by its
// reciprocal, which would add a rounding.
Number ScaleByPowerOfTen(const Number& digits, int scale)
{
    return scale >= 0 ? MultiplyNumbers(digits, PowerOfTen(scale))
                      : DivideNumbers(digits, PowerOfTen(-scale));
}

// The system's answer to a decimal too large for it: 2^127 (about 1.7 *
// 10^38) rather than infinity.
Number TooLargeDecimal()
{
    return MakeNumber(false, static_cast<uint16_t>(exponentBias + 127), integerBit);
}

// The value without its sign.
Number DecimalValue(const Mantissa& mantissa, int exponent)
{
    if (mantissa.significantCount == 0)
        return Number {}; // no digit, or zeros only
    // The value lies from 10^(orderOfMagnitude - 1) up to below
    // 10^orderOfMagnitude.
    int64_t orderOfMagnitude = mantissa.pointPlace + exponent;
    if (orderOfMagnitude >= orderOfMagnitudeLimit)
        return TooLargeDecimal();
    if (orderOfMagnitude <= -orderOfMagnitudeLimit)
        return Number {};
    // The kept digits, a whole number, stand for 0.d1d2d3...: they are
    // scaled down by their own count and up by the order of magnitude. The
    // scale stays within orderOfMagnitudeLimit + keptDigitLimit either way,
    // so it fits an int.
    auto scale = static_cast<int>(orderOfMagnitude
                                  - std::min<int64_t>(mantissa.significantCount, keptDigitLimit));
    return ScaleByPowerOfTen(NumberFromUint64(mantissa.keptDigits), scale);
}

// An optional sign, the mantissa, an optional exponent, with nothing
// between them.
Number ReadDecimal(Reader& reader)
{
    bool negative = TakeSign(reader);
    Mantissa mantissa = ReadMantissa(reader);
    int exponent = ReadExponent(reader);
    Number value = DecimalValue(mantissa, exponent);
    // A zero is negated as well: "-0" and a lone "-" give a negative zero.
    return negative ? NegateNumber(value) : value;
}

// The radix form
//
// "&H" hexadecimal, "&O" or "&Q" octal, "&B" binary, in either case; an "&"
// followed by anything else is octal. The digits make a bit pattern of at
// most 64 bits, a suffix may follow, and the pattern is then read as a
// signed or unsigned whole number.

// The value of a radix digit, or 16 (above every base) for a byte that is
// no digit.
int RadixDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 16;
}

char UpperCase(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The base letter after the "&", consumed when there is one.
int ReadBase(Reader& reader)
{
    switch (UpperCase(reader.Peek())) {
    case 'H':
        ++reader.position;
        return 16;
    case 'O':
    case 'Q':
        ++reader.position;
        return 8;
    case 'B':
        ++reader.position;
        return 2;
    default:
        return 8; // "&17" is 15: this byte is already the first digit position
    }
}

// The digits as a bit pattern; none when a digit would push a set bit
// beyond bit 63. Leading zero digits push out nothing, so they never count.
std::optional<uint64_t> ReadRadixDigits(Reader& reader, int base)
{
    auto wideBase = static_cast<uint64_t>(base);
    uint64_t pattern = 0;
    for (int digit; (digit = RadixDigitValue(reader.Peek())) < base; ++reader.position) {
        auto digitValue = static_cast<uint64_t>(digit);
        if (pattern > (UINT64_MAX - digitValue) / wideBase)
            return std::nullopt;
        pattern = pattern * wideBase + digitValue;
    }
    return pattern;
}

// "%" is consumed and changes nothing; it reads as no suffix.
enum class RadixSuffix { none, ampersand, twoAmpersands, questionMarks };

RadixSuffix ReadRadixSuffix(Reader& reader)
{
    if (reader.Peek() == '%') {
        ++reader.position;
        return RadixSuffix::none;
    }
    if (reader.Peek() == '&') {
        ++reader.position;
        if (reader.Peek() != '&')
            return RadixSuffix::ampersand;
        ++reader.position;
        return RadixSuffix::twoAmpersands;
    }
    if (reader.Peek() != '?')
        return RadixSuffix::none;
    for (int taken = 0; taken < 3 && reader.Peek() == '?'; ++taken)
        ++reader.position;
    return RadixSuffix::questionMarks;
}

// Which sign bit counts, as the system reads its constants: a pattern that
// fits 16 bits is a 16-bit integer unless a suffix widens it, one that fits
// 32 bits a 32-bit integer, and any other a 64-bit one.
int64_t SignedRadixValue(uint64_t pattern, bool leadingZero, RadixSuffix suffix)
{
    auto asSigned = static_cast<int64_t>(pattern);
    bool bit63 = (pattern >> 63) != 0;
    // Unsigned, but the system gives 0 rather than a value of 2^63 or more.
    if (suffix == RadixSuffix::questionMarks)
        return bit63 ? 0 : asSigned;
    // A leading zero digit turns off the narrow readings: "&H0FFFF" is 65535.
    if (leadingZero)
        return asSigned;
    // "&HFFFF" is -1, but "&" or "&&" makes it 65535.
    if (pattern <= 0xFFFFu && (pattern & 0x8000u) != 0 && suffix != RadixSuffix::ampersand
        && suffix != RadixSuffix::twoAmpersands)
        return asSigned - int64_t {0x10000};
    // "&HFFFFFFFF" is -1, but "&&" makes it 4294967295; a single "&" does not.
    if (pattern > 0xFFFFu && pattern <= 0xFFFFFFFFu && (pattern & 0x80000000u) != 0
        && suffix != RadixSuffix::twoAmpersands)
        return asSigned - int64_t {0x100000000};
    return asSigned;
}

Number ReadRadix(Reader& reader)
{
    ++reader.position; // the "&"
    int base = ReadBase(reader);
    char firstDigit = reader.Peek();
    if (RadixDigitValue(firstDigit) >= base)
        return Number {}; // "&", "&H", "&B2": no digit
    std::optional<uint64_t> pattern = ReadRadixDigits(reader, base);
    if (!pattern)
        return Number {};
    RadixSuffix suffix = ReadRadixSuffix(reader);
    return NumberFromInt64(SignedRadixValue(*pattern, firstDigit == '0', suffix));
}

} // namespace

Number TextToNumber(std::string_view text)
{
    Reader reader {text};
    // Blank, tab and line feed only: a carriage return is not skipped, so
    // "\r8" gives 0.
    while (reader.Peek() == ' ' || reader.Peek() == '\t' || reader.Peek() == '\n')
        ++reader.position;
    if (reader.Peek() == '&')
        return ReadRadix(reader);
    return ReadDecimal(reader);
}

void StoreRoundedInt16(const Number& value, int16_t& destination)
{
    int64_t rounded = 0;
    if (!RoundToInt64(value, rounded) || rounded < INT16_MIN || rounded > INT16_MAX) {
        SetPendingError(ErrorNumber::overflow);
        return;
    }
    destination = static_cast<int16_t>(rounded);
}
