#include "common/number.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "number_bits.h"

#if ROMLIST_X87_ORACLE
#include <cfenv>
#include <cmath>
#endif

namespace {

constexpr uint64_t top = uint64_t {1} << 63;

Number Bits(bool negative, uint16_t exponent, uint64_t significand)
{
    return MakeNumber(negative, exponent, significand);
}

const Number plusZero = Bits(false, 0, 0);
const Number minusZero = Bits(true, 0, 0);
const Number one = Bits(false, 0x3FFF, top);
const Number two = Bits(false, 0x4000, top);
const Number half = Bits(false, 0x3FFE, top);
const Number plusInfinity = Bits(false, 0x7FFF, top);
const Number minusInfinity = Bits(true, 0x7FFF, top);
const Number indefinite = Bits(true, 0x7FFF, 0xC000000000000000ULL);
const Number largest = Bits(false, 0x7FFE, ~uint64_t {0});
const Number smallestNormal = Bits(false, 1, top);
const Number smallestSubnormal = Bits(false, 0, 1);

TEST(NumberTest, MakeNumberKeepsTheBits)
{
    Number n = MakeNumber(true, 0x1234, 0x8765432112345678ULL);
    EXPECT_TRUE(n.negative);
    EXPECT_EQ(n.exponent, 0x1234);
    EXPECT_EQ(n.significand, 0x8765432112345678ULL);
    // The exponent has 15 bits; a 16th is the sign's place, not kept here.
    EXPECT_EQ(MakeNumber(false, 0xFFFF, 1).exponent, 0x7FFF);
    EXPECT_EQ(Number {}, plusZero);
    EXPECT_NE(plusZero, minusZero);
}

TEST(NumberTest, FromIntegersIsExact)
{
    EXPECT_EQ(NumberFromUint64(0), plusZero);
    EXPECT_EQ(NumberFromUint64(1), one);
    EXPECT_EQ(NumberFromUint64(2), two);
    EXPECT_EQ(NumberFromUint64(3), Bits(false, 0x4000, 0xC000000000000000ULL));
    EXPECT_EQ(NumberFromUint64(12), Bits(false, 0x4002, 0xC000000000000000ULL));
    EXPECT_EQ(NumberFromUint64(UINT64_MAX), Bits(false, 0x403E, UINT64_MAX));
    EXPECT_EQ(NumberFromUint64(top), Bits(false, 0x403E, top));
    EXPECT_EQ(NumberFromUint64(top + 1), Bits(false, 0x403E, top + 1));
    EXPECT_EQ(NumberFromInt64(0), plusZero);
    EXPECT_EQ(NumberFromInt64(-1), Bits(true, 0x3FFF, top));
    EXPECT_EQ(NumberFromInt64(-65536), Bits(true, 0x400F, top));
    EXPECT_EQ(NumberFromInt64(INT64_MIN), Bits(true, 0x403E, top));
    EXPECT_EQ(NumberFromInt64(INT64_MAX), Bits(false, 0x403D, UINT64_MAX << 1));
}

TEST(NumberTest, NegateFlipsOnlyTheSign)
{
    EXPECT_EQ(NegateNumber(plusZero), minusZero);
    EXPECT_EQ(NegateNumber(minusZero), plusZero);
    EXPECT_EQ(NegateNumber(one), Bits(true, 0x3FFF, top));
    EXPECT_EQ(NegateNumber(plusInfinity), minusInfinity);
}

TEST(NumberTest, Classification)
{
    EXPECT_TRUE(IsZero(plusZero));
    EXPECT_TRUE(IsZero(minusZero));
    EXPECT_FALSE(IsZero(smallestSubnormal));
    EXPECT_TRUE(IsInfinity(minusInfinity));
    EXPECT_FALSE(IsInfinity(indefinite));
    EXPECT_TRUE(IsNaN(indefinite));
    EXPECT_TRUE(IsNaN(Bits(false, 0x7FFF, top | 1))); // signalling
    EXPECT_FALSE(IsNaN(Bits(false, 0x7FFF, 1)));      // pseudo-NaN, unsupported
    EXPECT_EQ(IndefiniteNumber(), indefinite);
}

struct ArithmeticCase {
    const char* name;
    Number a;
    Number b;
    Number expected;
};

// Values worked out by hand from the exact result.
const ArithmeticCase multiplyCases[] = {
    {"3 * 5", NumberFromUint64(3), NumberFromUint64(5), Bits(false, 0x4002, 0xF000000000000000ULL)},
    {"-2 * 0.5", NegateNumber(two), half, Bits(true, 0x3FFF, top)},
    {"signed zero", minusZero, one, minusZero},
    {"-0 * -1", minusZero, NegateNumber(one), plusZero},
    {"overflow", largest, two, plusInfinity},
    {"overflow, negative", largest, NegateNumber(largest), minusInfinity},
    // 2^-16382 * 2^-1 is 2^-16383: the subnormal with significand 2^62.
    {"gradual underflow", smallestNormal, half, Bits(false, 0, uint64_t {1} << 62)},
    // Half the smallest subnormal is a tie between 0 and it: to the even 0.
    {"tie to zero", smallestSubnormal, half, plusZero},
    // 0.75 of it rounds up to it.
    {"above the tie", smallestSubnormal, Bits(false, 0x3FFE, 0xC000000000000000ULL),
     smallestSubnormal},
    // 3 units times one half: 1.5 units, a tie between 1 (odd) and 2.
    {"tie to even subnormal", Bits(false, 0, 3), half, Bits(false, 0, 2)},
    // (2 - 2^-63) * 2^-16383 is 2^-16382 less half a subnormal unit: a tie
    // between an odd subnormal significand and the smallest normal, which
    // wins and carries into exponent 1.
    {"carry into the normal range", Bits(false, 0x3FFF, UINT64_MAX),
     Bits(false, 0, uint64_t {1} << 62), smallestNormal},
    {"inf * 0", plusInfinity, plusZero, indefinite},
    {"inf * -2", plusInfinity, NegateNumber(two), minusInfinity},
    {"subnormal * 2^64", Bits(false, 0, 5), Bits(false, 0x403F, top),
     Bits(false, 0x0004, 0xA000000000000000ULL)},
};

const ArithmeticCase divideCases[] = {
    {"1 / 3", one, NumberFromUint64(3), Bits(false, 0x3FFD, 0xAAAAAAAAAAAAAAABULL)},
    {"2 / 3", two, NumberFromUint64(3), Bits(false, 0x3FFE, 0xAAAAAAAAAAAAAAABULL)},
    {"1 / 10", one, NumberFromUint64(10), Bits(false, 0x3FFB, 0xCCCCCCCCCCCCCCCDULL)},
    {"-15 / 5", NumberFromInt64(-15), NumberFromUint64(5),
     Bits(true, 0x4000, 0xC000000000000000ULL)},
    // (2 - 2^-63) / (1 - 2^-64) lies within 2^-127 of 2: the rounding
    // carries out of the significand into the exponent.
    {"carry out of rounding", Bits(false, 0x3FFF, UINT64_MAX), Bits(false, 0x3FFE, UINT64_MAX),
     two},
    {"finite / inf", NumberFromUint64(7), plusInfinity, plusZero},
    {"finite / -inf", NumberFromUint64(7), minusInfinity, minusZero},
    {"x / 0", one, plusZero, plusInfinity},
    {"x / -0", one, minusZero, minusInfinity},
    {"0 / 0", plusZero, plusZero, indefinite},
    {"inf / inf", plusInfinity, minusInfinity, indefinite},
    {"0 / 5", minusZero, NumberFromUint64(5), minusZero},
    {"overflow", largest, half, plusInfinity},
    {"underflow to the tie", smallestSubnormal, two, plusZero},
    {"underflow to a subnormal", smallestNormal, NumberFromUint64(4),
     Bits(false, 0, uint64_t {1} << 61)},
    {"subnormal / subnormal", Bits(false, 0, 6), Bits(false, 0, 3), two},
};

TEST(NumberTest, MultiplyWorkedCases)
{
    for (const auto& c : multiplyCases) {
        EXPECT_EQ(MultiplyNumbers(c.a, c.b), c.expected) << c.name;
        EXPECT_EQ(MultiplyNumbers(c.b, c.a), c.expected) << c.name << " (swapped)";
    }
}

TEST(NumberTest, DivideWorkedCases)
{
    for (const auto& c : divideCases)
        EXPECT_EQ(DivideNumbers(c.a, c.b), c.expected) << c.name;
}

TEST(NumberTest, NaNsPropagateQuiet)
{
    Number quiet = Bits(false, 0x7FFF, 0xC000000000000005ULL);
    Number signalling = Bits(true, 0x7FFF, 0x8000000000000009ULL);
    EXPECT_EQ(MultiplyNumbers(quiet, one), quiet);
    EXPECT_EQ(DivideNumbers(one, signalling), Bits(true, 0x7FFF, 0xC000000000000009ULL));
    // A quiet NaN beats a signalling one even with a smaller significand.
    EXPECT_EQ(MultiplyNumbers(signalling, quiet), quiet);
    // An unnormal operand is invalid, whatever the other.
    EXPECT_EQ(MultiplyNumbers(quiet, Bits(false, 0x4000, 1)), indefinite);
}

TEST(NumberTest, RoundToIntegerHalvesToEven)
{
    struct {
        Number value;
        Number expected;
    } const cases[] = {
        {half, plusZero},
        {NegateNumber(half), minusZero},
        {Bits(false, 0x3FFF, 0xC000000000000000ULL), two},                  // 1.5
        {Bits(false, 0x4000, 0xA000000000000000ULL), two},                  // 2.5
        {Bits(true, 0x4000, 0xE000000000000000ULL), NumberFromInt64(-4)},   // -3.5
        {Bits(false, 0x3FFE, top + 1), one},                                // just above 0.5
        {Bits(false, 0x3FFD, UINT64_MAX), plusZero},                        // just below 0.5
        {Bits(false, 0x403D, UINT64_MAX), NumberFromUint64(top)},           // 2^63 - 0.5
        {Bits(false, 0x403E, UINT64_MAX), Bits(false, 0x403E, UINT64_MAX)}, // integral
        {smallestSubnormal, plusZero},
        {plusInfinity, plusInfinity},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoundToInteger(c.value), c.expected);
}

TEST(NumberTest, RoundToInt64Range)
{
    int64_t result = 99;
    EXPECT_TRUE(RoundToInt64(Bits(false, 0x4000, 0xA000000000000000ULL), result));
    EXPECT_EQ(result, 2);
    EXPECT_TRUE(RoundToInt64(minusZero, result));
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(RoundToInt64(NumberFromInt64(INT64_MIN), result));
    EXPECT_EQ(result, INT64_MIN);
    EXPECT_TRUE(RoundToInt64(NumberFromInt64(INT64_MAX), result));
    EXPECT_EQ(result, INT64_MAX);
    result = 99;
    EXPECT_FALSE(RoundToInt64(NumberFromUint64(top), result));
    EXPECT_FALSE(RoundToInt64(Bits(true, 0x403E, top + 1), result));
    EXPECT_FALSE(RoundToInt64(Bits(false, 0x403D, UINT64_MAX), result)); // 2^63 - 0.5 rounds up
    EXPECT_FALSE(RoundToInt64(plusInfinity, result));
    EXPECT_FALSE(RoundToInt64(indefinite, result));
    EXPECT_EQ(result, 99);
}

// A tiny unsigned big integer, little-endian in 32-bit limbs, to derive
// the powers of ten exactly.
using BigInteger = std::vector<uint32_t>;

BigInteger MultiplyBig(const BigInteger& a, const BigInteger& b)
{
    BigInteger product(a.size() + b.size(), 0);
    for (std::size_t i = 0; i < a.size(); ++i) {
        uint64_t carry = 0;
        for (std::size_t j = 0; j < b.size(); ++j) {
            uint64_t t = uint64_t {a[i]} * b[j] + product[i + j] + carry;
            product[i + j] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        product[i + b.size()] = static_cast<uint32_t>(carry);
    }
    while (!product.empty() && product.back() == 0)
        product.pop_back();
    return product;
}

std::size_t BitLength(const BigInteger& n)
{
    return n.empty() ? 0 : 32 * n.size() - static_cast<std::size_t>(std::countl_zero(n.back()));
}

bool Bit(const BigInteger& n, std::size_t index)
{
    return index / 32 < n.size() && ((n[index / 32] >> (index % 32)) & 1) != 0;
}

// The Number nearest to the positive integer n, ties to even.
Number NearestToBigInteger(const BigInteger& n)
{
    std::size_t length = BitLength(n);
    uint64_t significand = 0;
    for (std::size_t i = 0; i < 64; ++i) {
        significand <<= 1;
        if (length >= i + 1 && Bit(n, length - 1 - i))
            significand |= 1;
    }
    int exponent = static_cast<int>(length) - 1;
    if (length > 64) {
        bool roundBit = Bit(n, length - 65);
        bool sticky = false;
        for (std::size_t i = 0; i + 65 < length; ++i)
            sticky = sticky || Bit(n, i);
        if (roundBit && (sticky || (significand & 1) != 0)) {
            ++significand;
            if (significand == 0) {
                significand = top;
                ++exponent;
            }
        }
    }
    return MakeNumber(false, static_cast<uint16_t>(exponent + 16383), significand);
}

TEST(NumberTest, LargePowersOfTenAreTheNearestValues)
{
    BigInteger power = {100000000}; // 10^8, squared for each next entry
    for (int i = 0; i < largePowerOfTenCount; ++i) {
        EXPECT_EQ(largePowersOfTen[i], NearestToBigInteger(power)) << "10^" << (8 << i);
        power = MultiplyBig(power, power);
    }
    // 10^8 and 10^16 are exact: their bits below the significand are zero.
    EXPECT_EQ(largePowersOfTen[0], NumberFromUint64(100000000));
    EXPECT_EQ(largePowersOfTen[1], NumberFromUint64(10000000000000000));
}

TEST(NumberTest, BigIntegerRoundingHelperWorks)
{
    // Worked by hand, so that a helper that agrees with anything fails.
    // 2^64 + 1: the round bit alone, a tie, kept at the even 2^63 * 2.
    EXPECT_EQ(NearestToBigInteger({1, 0, 1}), Bits(false, 0x403F, top));
    // 2^64 + 3: a tie above the odd 2^63 + 1, so up to 2^63 + 2.
    EXPECT_EQ(NearestToBigInteger({3, 0, 1}), Bits(false, 0x403F, top + 2));
    // 2^65 + 3: round bit and sticky bit, up.
    EXPECT_EQ(NearestToBigInteger({3, 0, 2}), Bits(false, 0x4040, top + 1));
    // 2^65 + 1: below the round bit, down.
    EXPECT_EQ(NearestToBigInteger({1, 0, 2}), Bits(false, 0x4040, top));
    // 2^65 - 1: 64 ones and a round bit, the carry gives 2^65.
    EXPECT_EQ(NearestToBigInteger({0xFFFFFFFF, 0xFFFFFFFF, 1}), Bits(false, 0x4040, top));
    EXPECT_EQ(NearestToBigInteger({12}), NumberFromUint64(12));
}

#if ROMLIST_X87_ORACLE

long double ToLongDouble(const Number& n)
{
    unsigned char bytes[sizeof(long double)] = {};
    auto signAndExponent = static_cast<uint16_t>(n.exponent | (n.negative ? 0x8000 : 0));
    std::memcpy(bytes, &n.significand, 8);
    std::memcpy(bytes + 8, &signAndExponent, 2);
    long double x;
    std::memcpy(&x, bytes, sizeof x);
    return x;
}

uint16_t FpuControlWord()
{
    uint16_t word;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

// The oracle's operations, kept out of line so that the compiler does the
// x87 operation at run time.
[[gnu::noinline]] long double HardwareMultiply(long double a, long double b)
{
    return a * b;
}

[[gnu::noinline]] long double HardwareDivide(long double a, long double b)
{
    return a / b;
}

class NumberX87Oracle : public ::testing::Test {
protected:
    void SetUp() override
    {
        uint16_t word = FpuControlWord();
        // Precision control 11 (64 bits), rounding control 00 (nearest),
        // all six exceptions masked: the Linux default.
        ASSERT_EQ((word >> 8) & 3, 3) << std::hex << word;
        ASSERT_EQ((word >> 10) & 3, 0) << std::hex << word;
        ASSERT_EQ(word & 0x3F, 0x3F) << std::hex << word;
    }
};

// Random operands of many shapes: significands full, sparse, long runs of
// ones, small odd integers (whose products are exact ties half the time),
// powers of two; exponents across the whole range, subnormals, and pairs
// placed so that the result lands near the underflow or overflow edge.
struct OperandGenerator {
    std::mt19937_64 random {0x5EED1987};

    uint64_t Below(uint64_t limit) { return random() % limit; }

    uint64_t Significand()
    {
        switch (Below(11)) {
        case 0:
        case 1:
            return random() | top;
        case 2: {
            uint64_t s = top;
            for (uint64_t n = Below(4); n > 0; --n)
                s |= uint64_t {1} << Below(63);
            return s;
        }
        case 3: {
            uint64_t s = ~uint64_t {0};
            for (uint64_t n = Below(3); n > 0; --n)
                s &= ~(uint64_t {1} << Below(63));
            return s;
        }
        case 4:
        case 5: {
            // An odd number of 33 bits placed at the top: the product of two
            // has 65 or 66 significant bits, and with 65 it is an exact tie.
            uint64_t odd = (random() & 0xFFFFFFFFu) | 0x100000001ULL;
            return odd << 31;
        }
        case 6: {
            uint64_t bits = 1 + Below(20);
            uint64_t odd = (random() >> (64 - bits)) | 1 | (uint64_t {1} << (bits - 1));
            return odd << (64 - bits);
        }
        case 7:
            // The top bit and a few bits at the bottom: products whose low
            // half holds isolated bits far below a round bit.
            return top | (random() >> (52 + Below(12)));
        case 8:
            return top | (uint64_t {1} << Below(63)) | (random() >> (56 + Below(8)));
        case 9:
            return UINT64_MAX - (random() >> (52 + Below(12)));
        default:
            return top;
        }
    }

    Number Special()
    {
        bool negative = (random() & 1) != 0;
        switch (Below(8)) {
        case 0:
            return MakeNumber(negative, 0, 0);
        case 1:
            return MakeNumber(negative, 0x7FFF, top);
        case 2:
            return MakeNumber(negative, 0x7FFF, top | quietBit | (random() >> 40)); // quiet NaN
        case 3:
            return MakeNumber(negative, 0x7FFF, top | 1 | (random() >> 40)); // signalling NaN
        case 4:
            return MakeNumber(negative, static_cast<uint16_t>(1 + Below(0x7FFE)),
                              random() >> 1); // unnormal
        case 5:
            return MakeNumber(negative, 0, top | random()); // pseudo-subnormal
        case 6:
            return MakeNumber(negative, 0x7FFF, random() >> 1); // pseudo-infinity or pseudo-NaN
        default:
            return MakeNumber(negative, 0, random() >> (1 + Below(63))); // subnormal
        }
    }

    Number Finite(int exponent)
    {
        bool negative = (random() & 1) != 0;
        if (exponent <= 0) {
            // A subnormal: a significand without its integer bit.
            uint64_t s = Significand() >> (1 + Below(63));
            return MakeNumber(negative, 0, s == 0 ? 1 : s);
        }
        return MakeNumber(negative, static_cast<uint16_t>(exponent), Significand());
    }

    int AnyExponent() { return static_cast<int>(Below(0x7FFF)); }

    // A pair for the operation (product when multiply, else quotient)
    // whose result exponent lies near target.
    void PairNear(bool multiply, int target, Number& a, Number& b)
    {
        int ea = 1 + static_cast<int>(Below(0x7FFE));
        int eb = multiply ? target - ea + 16383 : ea - target + 16383;
        if (eb < 1 || eb > 0x7FFE) {
            ea = 16383 + static_cast<int>(Below(200)) - 100;
            eb = multiply ? target - ea + 16383 : ea - target + 16383;
        }
        if (eb < 0 || eb > 0x7FFE)
            eb = 0;
        a = Finite(ea);
        b = Finite(eb);
    }

    void Pair(bool multiply, Number& a, Number& b)
    {
        switch (Below(16)) {
        case 0:
        case 1:
        case 2:
            a = Finite(AnyExponent());
            b = Finite(AnyExponent());
            return;
        case 3:
        case 4:
        case 5:
            a = Finite(16383 + static_cast<int>(Below(200)) - 100);
            b = Finite(16383 + static_cast<int>(Below(200)) - 100);
            return;
        case 6:
        case 7:
        case 8:
        case 9:
            // Around the subnormal range: results from 2^-16460 to 2^-16370.
            PairNear(multiply, static_cast<int>(Below(90)) - 77, a, b);
            return;
        case 10:
        case 11:
            PairNear(multiply, 0x7FFE - 3 + static_cast<int>(Below(6)), a, b);
            return;
        case 12:
            // Subnormal operands, with a partner that brings the result back.
            a = Finite(0);
            b = Finite(16383 + static_cast<int>(Below(16500)));
            if ((random() & 1) != 0)
                std::swap(a, b);
            return;
        case 13:
            // A quotient with a power of two: exact, and in the subnormal
            // range its last bits become ties.
            PairNear(multiply, static_cast<int>(Below(70)) - 68, a, b);
            b.significand = top;
            return;
        default:
            a = (random() & 1) != 0 ? Special() : Finite(AnyExponent());
            b = (random() & 1) != 0 ? Special() : Finite(AnyExponent());
            return;
        }
    }
};

constexpr int oracleSamples = 1200000;

void CompareWithHardware(bool multiply)
{
    OperandGenerator generator;
    int mismatches = 0;
    int subnormalResults = 0;
    int infiniteResults = 0;
    for (int i = 0; i < oracleSamples; ++i) {
        Number a, b;
        generator.Pair(multiply, a, b);
        Number mine = multiply ? MultiplyNumbers(a, b) : DivideNumbers(a, b);
        long double x = ToLongDouble(a);
        long double y = ToLongDouble(b);
        Number hardware = FromLongDouble(multiply ? HardwareMultiply(x, y) : HardwareDivide(x, y));
        if (mine != hardware && ++mismatches <= 10)
            ADD_FAILURE() << ::testing::PrintToString(a) << (multiply ? " * " : " / ")
                          << ::testing::PrintToString(b) << ": " << ::testing::PrintToString(mine)
                          << ", the x87 gives " << ::testing::PrintToString(hardware);
        if (hardware.exponent == 0 && hardware.significand != 0)
            ++subnormalResults;
        if (IsInfinity(hardware))
            ++infiniteResults;
    }
    EXPECT_EQ(mismatches, 0);
    // The sample really reaches the edges.
    EXPECT_GT(subnormalResults, oracleSamples / 20);
    EXPECT_GT(infiniteResults, oracleSamples / 50);
}

TEST_F(NumberX87Oracle, MultiplyMatchesTheX87)
{
    CompareWithHardware(true);
}

TEST_F(NumberX87Oracle, DivideMatchesTheX87)
{
    CompareWithHardware(false);
}

TEST_F(NumberX87Oracle, TheSampleHoldsExactTies)
{
    // The 33-bit odd significands: with a 65-bit product the bit below the
    // 64 kept is the last one set, an exact tie.
    OperandGenerator generator;
    int ties = 0;
    for (int i = 0; i < 1000; ++i) {
        uint64_t x = ((generator.random() & 0xFFFFFFFFu) | 0x100000001ULL);
        uint64_t y = ((generator.random() & 0xFFFFFFFFu) | 0x100000001ULL);
        __extension__ using Wide = unsigned __int128;
        Wide product = static_cast<Wide>(x) * y;
        if ((product >> 65) != 0)
            continue;
        ++ties;
        Number a = MakeNumber(false, 16383, x << 31);
        Number b = MakeNumber(false, 16383, y << 31);
        EXPECT_EQ(MultiplyNumbers(a, b),
                  FromLongDouble(HardwareMultiply(ToLongDouble(a), ToLongDouble(b))));
        // The result is the even neighbour of the exact product.
        EXPECT_EQ(MultiplyNumbers(a, b).significand & 1, 0u);
    }
    EXPECT_GT(ties, 100);
}

TEST_F(NumberX87Oracle, SpecialOperandsMatchTheX87)
{
    std::vector<Number> values = {plusZero,
                                  minusZero,
                                  one,
                                  NegateNumber(two),
                                  plusInfinity,
                                  minusInfinity,
                                  indefinite,
                                  largest,
                                  smallestNormal,
                                  smallestSubnormal,
                                  Bits(false, 0x7FFF, 0xC000000000000001ULL),
                                  Bits(true, 0x7FFF, 0xC000000000000001ULL),
                                  Bits(true, 0x7FFF, 0xC000000000000002ULL),
                                  Bits(false, 0x7FFF, 0x8000000000000003ULL),
                                  Bits(true, 0x7FFF, 0x8000000000000003ULL),
                                  Bits(true, 0x7FFF, 0x8000000000000001ULL),
                                  Bits(false, 0x4000, 0x4000000000000000ULL),
                                  Bits(false, 0x7FFF, 0),
                                  Bits(false, 0x7FFF, 0x4000000000000001ULL),
                                  Bits(true, 0, 0x8000000000000001ULL),
                                  Bits(false, 0, 0x8000000000000000ULL)};
    for (const Number& a : values) {
        for (const Number& b : values) {
            long double x = ToLongDouble(a);
            long double y = ToLongDouble(b);
            EXPECT_EQ(MultiplyNumbers(a, b), FromLongDouble(HardwareMultiply(x, y)))
                << ::testing::PrintToString(a) << " * " << ::testing::PrintToString(b);
            EXPECT_EQ(DivideNumbers(a, b), FromLongDouble(HardwareDivide(x, y)))
                << ::testing::PrintToString(a) << " / " << ::testing::PrintToString(b);
        }
    }
}

TEST_F(NumberX87Oracle, IntegerConversionsMatchTheX87)
{
    std::mt19937_64 random(42);
    for (int i = 0; i < 100000; ++i) {
        uint64_t u = random() >> (random() % 64);
        auto s = static_cast<int64_t>(random() >> (random() % 64));
        if ((random() & 1) != 0)
            s = -s;
        EXPECT_EQ(NumberFromUint64(u), FromLongDouble(static_cast<long double>(u)));
        EXPECT_EQ(NumberFromInt64(s), FromLongDouble(static_cast<long double>(s)));
    }
    EXPECT_EQ(NumberFromInt64(INT64_MIN), FromLongDouble(static_cast<long double>(INT64_MIN)));
    EXPECT_EQ(NumberFromUint64(UINT64_MAX), FromLongDouble(static_cast<long double>(UINT64_MAX)));
}

TEST_F(NumberX87Oracle, RoundingToIntegersMatchesTheX87)
{
    OperandGenerator generator;
    for (int i = 0; i < 200000; ++i) {
        Number a = generator.Finite(16383 + static_cast<int>(generator.Below(70)) - 4);
        if (i % 4 == 0)
            a.significand = (a.significand & ~uint64_t {0} << (generator.Below(64))) | top;
        if (i % 97 == 0)
            a = generator.Special();
        long double x = ToLongDouble(a);
        EXPECT_EQ(RoundToInteger(a), FromLongDouble(std::rint(x))) << ::testing::PrintToString(a);
        if (IsNaN(a) || a.exponent == 0x7FFF || (a.exponent != 0 && (a.significand & top) == 0))
            continue;
        int64_t mine = 0;
        std::feclearexcept(FE_INVALID);
        long long hardware = std::llrint(x);
        bool invalid = std::fetestexcept(FE_INVALID) != 0;
        bool fits = RoundToInt64(a, mine);
        EXPECT_EQ(fits, !invalid) << ::testing::PrintToString(a);
        if (fits && !invalid) {
            EXPECT_EQ(mine, hardware) << ::testing::PrintToString(a);
        }
    }
}

TEST_F(NumberX87Oracle, LargePowersOfTenEqualTheCompilersLiterals)
{
    // GCC reads long double literals correctly rounded: a second opinion.
    const long double literals[]
        = {1e8L, 1e16L, 1e32L, 1e64L, 1e128L, 1e256L, 1e512L, 1e1024L, 1e2048L, 1e4096L};
    for (int i = 0; i < largePowerOfTenCount; ++i)
        EXPECT_EQ(largePowersOfTen[i], FromLongDouble(literals[i])) << i;
}

#else

TEST(NumberX87Oracle, ResultsMatchTheX87)
{
    GTEST_SKIP() << noX87Oracle;
}

#endif

} // namespace
