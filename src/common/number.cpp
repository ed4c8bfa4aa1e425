#include "common/number.h"

#include <bit>

const Number largePowersOfTen[largePowerOfTenCount] = {
    {false, 0x4019, 0xBEBC200000000000ULL}, // 10^8
    {false, 0x4034, 0x8E1BC9BF04000000ULL}, // 10^16
    {false, 0x4069, 0x9DC5ADA82B70B59EULL}, // 10^32
    {false, 0x40D3, 0xC2781F49FFCFA6D5ULL}, // 10^64
    {false, 0x41A8, 0x93BA47C980E98CE0ULL}, // 10^128
    {false, 0x4351, 0xAA7EEBFB9DF9DE8EULL}, // 10^256
    {false, 0x46A3, 0xE319A0AEA60E91C7ULL}, // 10^512
    {false, 0x4D48, 0xC976758681750C17ULL}, // 10^1024
    {false, 0x5A92, 0x9E8B3B5DC53D5DE5ULL}, // 10^2048
    {false, 0x7525, 0xC46052028A20979BULL}, // 10^4096
};

namespace {

// The lowest (unbiased) exponent of a normal number, and the one below
// which nothing but zero and subnormals lie.
constexpr int minNormalExponent = 1 - exponentBias;

enum class Kind { zero, finite, infinity, nan, unsupported };

Kind KindOf(const Number& value)
{
    bool integer = (value.significand & integerBit) != 0;
    if (value.exponent == maxExponent) {
        if (!integer)
            return Kind::unsupported; // pseudo-infinity, pseudo-NaN
        return (value.significand & ~integerBit) == 0 ? Kind::infinity : Kind::nan;
    }
    if (value.exponent == 0)
        return value.significand == 0 ? Kind::zero : Kind::finite; // subnormals, pseudo-subnormals
    return integer ? Kind::finite : Kind::unsupported;             // unnormals
}

// A finite non-zero value as significand * 2^(exponent - 63) with bit 63
// of the significand set.
struct Unpacked {
    int exponent;
    uint64_t significand;
};

Unpacked Unpack(const Number& value)
{
    if (value.exponent == 0) {
        int shift = std::countl_zero(value.significand);
        return {minNormalExponent - shift, value.significand << shift};
    }
    return {value.exponent - exponentBias, value.significand};
}

Number Infinity(bool negative)
{
    return {negative, maxExponent, integerBit};
}

Number Zero(bool negative)
{
    return {negative, 0, 0};
}

// The NaN that an operation with at least one NaN operand gives: a quiet
// NaN beats a signalling one, then the larger significand wins, and of two
// equal significands the positive one. The result is made quiet.
Number PropagateNaN(const Number& a, const Number& b)
{
    Number chosen;
    if (!IsNaN(b)) {
        chosen = a;
    } else if (!IsNaN(a)) {
        chosen = b;
    } else {
        bool quietA = (a.significand & quietBit) != 0;
        bool quietB = (b.significand & quietBit) != 0;
        if (quietA != quietB)
            chosen = quietA ? a : b;
        else if (a.significand != b.significand)
            chosen = a.significand > b.significand ? a : b;
        else
            chosen = a.negative ? b : a;
    }
    chosen.significand |= quietBit;
    return chosen;
}

// A 128-bit unsigned value in two halves.
struct Wide {
    uint64_t high;
    uint64_t low;
};

Wide MultiplyWide(uint64_t a, uint64_t b)
{
    uint64_t aLow = a & 0xFFFFFFFFu;
    uint64_t aHigh = a >> 32;
    uint64_t bLow = b & 0xFFFFFFFFu;
    uint64_t bHigh = b >> 32;
    uint64_t lowLow = aLow * bLow;
    uint64_t lowHigh = aLow * bHigh;
    uint64_t highLow = aHigh * bLow;
    uint64_t highHigh = aHigh * bHigh;
    uint64_t middle = (lowLow >> 32) + (lowHigh & 0xFFFFFFFFu) + (highLow & 0xFFFFFFFFu);
    uint64_t low = (middle << 32) | (lowLow & 0xFFFFFFFFu);
    uint64_t high = highHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32);
    return {high, low};
}

// The exact value (high:low) * 2^(exponent - 127), bit 63 of high set, and
// a sticky flag for non-zero bits below low, rounded to the nearest Number,
// ties to even, in the way the x87 delivers it with masked exceptions.
Number RoundAndPack(bool negative, int exponent, Wide value, bool sticky)
{
    int biased = exponent + exponentBias;
    if (biased < 1) {
        // Below the normal range the grid is that of exponent 1: shift the
        // bits down to it, keeping every bit shifted out as sticky.
        int shift = 1 - biased;
        if (shift > 64) {
            // Below half the smallest subnormal: the round bit is 0.
            return Zero(negative);
        }
        if (shift == 64) {
            sticky = sticky || value.low != 0;
            value = {0, value.high};
        } else {
            sticky = sticky || (value.low << (64 - shift)) != 0;
            value = {value.high >> shift, (value.low >> shift) | (value.high << (64 - shift))};
        }
        biased = 0;
    }
    bool roundBit = (value.low & integerBit) != 0;
    sticky = sticky || (value.low & ~integerBit) != 0;
    uint64_t significand = value.high;
    if (roundBit && (sticky || (significand & 1) != 0)) {
        ++significand;
        if (significand == 0) {
            // The carry out of the top bit: 2^64 is 2^63 one binade up.
            significand = integerBit;
            ++biased;
        }
    }
    if (biased == 0 && (significand & integerBit) != 0)
        biased = 1; // a subnormal rounded up to the smallest normal
    if (biased >= maxExponent)
        return Infinity(negative);
    return {negative, static_cast<uint16_t>(biased), significand};
}

} // namespace

Number MakeNumber(bool negative, uint16_t exponent, uint64_t significand)
{
    return {negative, static_cast<uint16_t>(exponent & maxExponent), significand};
}

Number NumberFromUint64(uint64_t value)
{
    if (value == 0)
        return Zero(false);
    int shift = std::countl_zero(value);
    return {false, static_cast<uint16_t>(exponentBias + 63 - shift), value << shift};
}

Number NumberFromInt64(int64_t value)
{
    // The magnitude of INT64_MIN is 2^63, which the unsigned negation gives.
    uint64_t magnitude = static_cast<uint64_t>(value);
    if (value < 0)
        magnitude = 0 - magnitude;
    Number result = NumberFromUint64(magnitude);
    result.negative = value < 0;
    return result;
}

Number IndefiniteNumber()
{
    return {true, maxExponent, integerBit | quietBit};
}

bool IsNaN(const Number& value)
{
    return KindOf(value) == Kind::nan;
}

bool IsInfinity(const Number& value)
{
    return KindOf(value) == Kind::infinity;
}

bool IsZero(const Number& value)
{
    return KindOf(value) == Kind::zero;
}

Number NegateNumber(const Number& value)
{
    Number result = value;
    result.negative = !value.negative;
    return result;
}

Number MultiplyNumbers(const Number& a, const Number& b)
{
    Kind kindA = KindOf(a);
    Kind kindB = KindOf(b);
    bool negative = a.negative != b.negative;
    if (kindA == Kind::unsupported || kindB == Kind::unsupported)
        return IndefiniteNumber();
    if (kindA == Kind::nan || kindB == Kind::nan)
        return PropagateNaN(a, b);
    if (kindA == Kind::infinity || kindB == Kind::infinity) {
        if (kindA == Kind::zero || kindB == Kind::zero)
            return IndefiniteNumber();
        return Infinity(negative);
    }
    if (kindA == Kind::zero || kindB == Kind::zero)
        return Zero(negative);

    Unpacked x = Unpack(a);
    Unpacked y = Unpack(b);
    // The product of two significands in [2^63, 2^64) lies in [2^126, 2^128).
    Wide product = MultiplyWide(x.significand, y.significand);
    int exponent = x.exponent + y.exponent;
    if ((product.high & integerBit) != 0) {
        ++exponent;
    } else {
        product.high = (product.high << 1) | (product.low >> 63);
        product.low <<= 1;
    }
    return RoundAndPack(negative, exponent, product, false);
}

Number DivideNumbers(const Number& dividend, const Number& divisor)
{
    Kind kindA = KindOf(dividend);
    Kind kindB = KindOf(divisor);
    bool negative = dividend.negative != divisor.negative;
    if (kindA == Kind::unsupported || kindB == Kind::unsupported)
        return IndefiniteNumber();
    if (kindA == Kind::nan || kindB == Kind::nan)
        return PropagateNaN(dividend, divisor);
    if (kindA == Kind::infinity)
        return kindB == Kind::infinity ? IndefiniteNumber() : Infinity(negative);
    if (kindB == Kind::infinity)
        return Zero(negative);
    if (kindB == Kind::zero)
        return kindA == Kind::zero ? IndefiniteNumber() : Infinity(negative);
    if (kindA == Kind::zero)
        return Zero(negative);

    Unpacked x = Unpack(dividend);
    Unpacked y = Unpack(divisor);
    // Long division, one quotient bit at a time from the 2^0 position down
    // to 2^-65: 66 bits hold the 64 of the significand and the round bit
    // even when the quotient of the significands is below 1. The remainder
    // stays below twice the divisor, so it needs 65 bits: remainderHigh is
    // its bit 64.
    uint64_t remainder = x.significand;
    bool remainderHigh = false;
    Wide quotient = {0, 0};
    for (int i = 0; i < 66; ++i) {
        bool bit = remainderHigh || remainder >= y.significand;
        if (bit)
            remainder -= y.significand; // wraps to the right value when remainderHigh
        quotient.high = (quotient.high << 1) | (quotient.low >> 63);
        quotient.low = (quotient.low << 1) | (bit ? 1 : 0);
        remainderHigh = (remainder & integerBit) != 0;
        remainder <<= 1;
    }
    bool sticky = remainderHigh || remainder != 0;
    // The quotient's top bit is bit 65 (significands' quotient >= 1) or 64.
    int exponent = x.exponent - y.exponent;
    int shift = 62;
    if ((quotient.high & 2) == 0) {
        --exponent;
        shift = 63;
    }
    Wide normalised
        = {(quotient.high << shift) | (quotient.low >> (64 - shift)), quotient.low << shift};
    return RoundAndPack(negative, exponent, normalised, sticky);
}

Number RoundToInteger(const Number& value)
{
    switch (KindOf(value)) {
    case Kind::unsupported:
        return IndefiniteNumber();
    case Kind::nan:
        return PropagateNaN(value, value);
    case Kind::zero:
    case Kind::infinity:
        return value;
    case Kind::finite:
        break;
    }
    Unpacked x = Unpack(value);
    if (x.exponent >= 63)
        return value; // no fraction bits left
    if (x.exponent < -1)
        return Zero(value.negative); // below one half
    // fractionBits is 1 to 64: the bits of the significand below the units.
    int fractionBits = 63 - x.exponent;
    uint64_t integer = fractionBits == 64 ? 0 : x.significand >> fractionBits;
    uint64_t fraction = fractionBits == 64 ? x.significand : x.significand << (64 - fractionBits);
    bool roundBit = (fraction & integerBit) != 0;
    bool sticky = (fraction & ~integerBit) != 0;
    if (roundBit && (sticky || (integer & 1) != 0))
        ++integer; // at most 2^63, which still fits
    Number result = NumberFromUint64(integer);
    result.negative = value.negative;
    return result;
}

bool RoundToInt64(const Number& value, int64_t& result)
{
    Kind kind = KindOf(value);
    if (kind != Kind::finite && kind != Kind::zero)
        return false;
    Number rounded = RoundToInteger(value);
    if (IsZero(rounded)) {
        result = 0;
        return true;
    }
    Unpacked x = Unpack(rounded);
    if (x.exponent > 63)
        return false;
    if (x.exponent == 63) {
        // Only -2^63 fits.
        if (!rounded.negative || x.significand != integerBit)
            return false;
        result = INT64_MIN;
        return true;
    }
    auto magnitude = static_cast<int64_t>(x.significand >> (63 - x.exponent));
    result = rounded.negative ? -magnitude : magnitude;
    return true;
}
