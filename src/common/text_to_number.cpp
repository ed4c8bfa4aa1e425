#include "common/text_to_number.h"

#include <algorithm>
#include <cstddef>

#include "common/fatal.h"

namespace {

constexpr int maxKeptDigits = 18;
constexpr int heldExponent = 9999;
// |D| from which the decimal form gives 2^127 (upwards) or 0 (downwards).
constexpr int decimalLimit = 4933;
constexpr int largestPowerAmount = 4096; // 10^4096, the last constant

// Reads the text byte by byte; the end of the text reads as byte 0, which
// fits no form.
struct Reader {
    std::string_view text;
    std::size_t position = 0;

    char Peek(std::size_t ahead = 0) const
    {
        return position + ahead < text.size() ? text[position + ahead] : '\0';
    }
};

bool IsDecimalDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The value of a radix digit, or 16 for a byte that is no digit.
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

// 10^amount for 0 <= amount <= 4096, formed the way it must be: the exact
// 10^(amount mod 8), then one rounded product per set bit of amount div 8,
// lowest bit first.
Number PowerOfTenUpTo4096(int amount)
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

Number PowerOfTen(int amount)
{
    if (amount > largestPowerAmount)
        return MultiplyNumbers(largePowersOfTen[largePowerOfTenCount - 1],
                               PowerOfTenUpTo4096(amount - largestPowerAmount));
    return PowerOfTenUpTo4096(amount);
}

Number ReadDecimal(Reader& reader)
{
    bool negative = false;
    if (reader.Peek() == '+' || reader.Peek() == '-') {
        negative = reader.Peek() == '-';
        ++reader.position;
    }

    // 64-bit counts, so that no text, however long, can overflow them.
    uint64_t kept = 0;           // M: the first 18 significant digits
    int64_t significant = 0;     // S
    int64_t beforePoint = 0;     // significant digits before the "."
    int64_t zerosAfterPoint = 0; // zeros between the "." and the first significant digit
    bool seenPoint = false;
    for (;; ++reader.position) {
        char c = reader.Peek();
        if (c == '.' && !seenPoint) {
            seenPoint = true;
            continue;
        }
        if (!IsDecimalDigit(c))
            break;
        if (significant == 0 && c == '0') {
            if (seenPoint)
                ++zerosAfterPoint;
            continue;
        }
        if (significant < maxKeptDigits)
            kept = kept * 10 + static_cast<uint64_t>(c - '0');
        ++significant;
        if (!seenPoint)
            ++beforePoint;
    }

    int exponent = 0; // X
    char letter = reader.Peek();
    if (letter == 'E' || letter == 'e' || letter == 'D' || letter == 'd') {
        ++reader.position;
        bool exponentNegative = false;
        if (reader.Peek() == '+' || reader.Peek() == '-') {
            exponentNegative = reader.Peek() == '-';
            ++reader.position;
        }
        for (; IsDecimalDigit(reader.Peek()); ++reader.position)
            exponent = std::min(exponent * 10 + (reader.Peek() - '0'), heldExponent);
        if (exponentNegative)
            exponent = -exponent;
    }

    Number result;
    if (significant > 0) {
        // P: when the first significant digit stands after the ".", minus
        // the zeros before it; otherwise the digits before the ".".
        int64_t point = beforePoint > 0 || !seenPoint ? beforePoint : -zerosAfterPoint;
        int64_t decimalExponent = point + exponent; // D
        if (decimalExponent >= decimalLimit) {
            result = MakeNumber(false, static_cast<uint16_t>(exponentBias + 127), integerBit);
        } else if (decimalExponent > -decimalLimit) {
            // |k| stays below 4933 + 18, so it fits an int.
            auto scale = static_cast<int>(exponent + point
                                          - std::min<int64_t>(significant, maxKeptDigits)); // k
            Number digits = NumberFromUint64(kept);
            result = scale >= 0 ? MultiplyNumbers(digits, PowerOfTen(scale))
                                : DivideNumbers(digits, PowerOfTen(-scale));
        }
    }
    return negative ? NegateNumber(result) : result;
}

Number ReadRadix(Reader& reader)
{
    ++reader.position; // the "&"
    int base = 8;
    switch (UpperCase(reader.Peek())) {
    case 'H':
        base = 16;
        ++reader.position;
        break;
    case 'O':
    case 'Q':
        ++reader.position;
        break;
    case 'B':
        base = 2;
        ++reader.position;
        break;
    default:
        break; // base 8, and this byte is the first digit position
    }

    char firstDigit = reader.Peek();
    if (RadixDigitValue(firstDigit) >= base)
        return Number {};
    uint64_t value = 0; // V
    bool tooLarge = false;
    for (int digit; (digit = RadixDigitValue(reader.Peek())) < base; ++reader.position) {
        auto digitValue = static_cast<uint64_t>(digit);
        if (value > (UINT64_MAX - digitValue) / static_cast<uint64_t>(base))
            tooLarge = true;
        else
            value = value * static_cast<uint64_t>(base) + digitValue;
    }
    if (tooLarge)
        return Number {};

    int ampersands = 0;
    int questionMarks = 0;
    if (reader.Peek() == '%') {
        ++reader.position;
    } else if (reader.Peek() == '&') {
        ampersands = reader.Peek(1) == '&' ? 2 : 1;
        reader.position += static_cast<std::size_t>(ampersands);
    } else {
        while (questionMarks < 3 && reader.Peek() == '?') {
            ++questionMarks;
            ++reader.position;
        }
    }

    auto asSigned = static_cast<int64_t>(value);
    bool bit63 = (value & integerBit) != 0;
    if (questionMarks > 0)
        return bit63 ? Number {} : NumberFromUint64(value);
    if (firstDigit == '0')
        return NumberFromInt64(asSigned);
    if (value < 65536 && (value & 0x8000) != 0 && ampersands == 0)
        return NumberFromInt64(asSigned - 65536);
    if (value >= 65536 && value <= 4294967295u && (value & 0x80000000u) != 0 && ampersands != 2)
        return NumberFromInt64(asSigned - 4294967296);
    return NumberFromInt64(asSigned);
}

} // namespace

Number TextToNumber(std::string_view text)
{
    Reader reader {text};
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
        SetPendingError(errorOverflow);
        return;
    }
    destination = static_cast<int16_t>(rounded);
}
