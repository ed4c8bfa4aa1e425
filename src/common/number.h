// Number: the x87 80-bit extended format in software, with the results the
// x87 gives at 64-bit precision, round to nearest even, exceptions masked.
#pragma once

#include <cstdint>

// A value in the 80-bit layout: the sign, the exponent biased by 16383
// (0 for zeros and subnormals, 0x7FFF for infinities and NaNs) and the
// 64-bit significand whose bit 63 is the explicit integer bit. The value
// of a finite number is significand * 2^(max(exponent, 1) - 16383 - 63).
// The default is +0. Equality compares the bits (so -0 differs from +0).
struct Number {
    bool negative = false;
    uint16_t exponent = 0;
    uint64_t significand = 0;

    friend bool operator==(const Number&, const Number&) = default;
};

inline constexpr int exponentBias = 16383;
inline constexpr uint16_t maxExponent = 0x7FFF;
inline constexpr uint64_t integerBit = uint64_t {1} << 63;
inline constexpr uint64_t quietBit = uint64_t {1} << 62;

// The Number with these bits; the exponent is cut to its 15 bits.
Number MakeNumber(bool negative, uint16_t exponent, uint64_t significand);

// Exact conversions (every 64-bit integer fits the 64-bit significand).
Number NumberFromUint64(uint64_t value);
Number NumberFromInt64(int64_t value);

// The x87 "real indefinite", the NaN that invalid operations give.
Number IndefiniteNumber();

bool IsNaN(const Number& value);
bool IsInfinity(const Number& value);
bool IsZero(const Number& value);

// The sign flipped, bits otherwise unchanged (as FCHS).
Number NegateNumber(const Number& value);

// As FMUL and FDIV: the exact result rounded once to 64 bits, ties to the
// even significand; overflow gives infinity, tiny results become correctly
// rounded subnormals or zero; 0 * inf, 0 / 0 and inf / inf give the
// indefinite NaN, x / 0 gives infinity, a finite value / inf gives 0; NaN
// operands propagate as the x87 chooses, and unsupported encodings
// (unnormals, pseudo-infinities, pseudo-NaNs) give the indefinite NaN.
Number MultiplyNumbers(const Number& a, const Number& b);
Number DivideNumbers(const Number& dividend, const Number& divisor);

// As FRNDINT in round-to-nearest: the nearest integer, halves to even; the
// sign is kept (so -0.4 gives -0).
Number RoundToInteger(const Number& value);

// The nearest integer, halves to even, when the value is finite and that
// integer lies in the int64_t range; false otherwise (NaN, infinity, out of
// range), and then result is left alone.
bool RoundToInt64(const Number& value, int64_t& result);

// The 80-bit values nearest to 10^8, 10^16, 10^32, ..., 10^4096: entry i
// is 10^(8 * 2^i). The first two are exact.
inline constexpr int largePowerOfTenCount = 10;
extern const Number largePowersOfTen[largePowerOfTenCount];
