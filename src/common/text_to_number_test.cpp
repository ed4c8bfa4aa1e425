#include "common/text_to_number.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "common/fatal.h"

#include "number_bits.h"

namespace {

using namespace std::string_literals;

constexpr uint64_t top = uint64_t {1} << 63;

// The Number nearest to numerator / denominator, ties to even, worked out
// by exact integer long division independently of the Number operations;
// for results in the normal range and a denominator below 2^63.
Number Nearest(bool negative, uint64_t numerator, uint64_t denominator = 1)
{
    if (numerator == 0)
        return MakeNumber(negative, 0, 0);
    uint64_t integer = numerator / denominator;
    uint64_t remainder = numerator % denominator;
    std::vector<int> bits; // binary digits, the first one set
    int exponent = 0;      // the power of two of bits[0]
    if (integer != 0) {
        int length = 64 - std::countl_zero(integer);
        exponent = length - 1;
        for (int i = length - 1; i >= 0; --i)
            bits.push_back(static_cast<int>((integer >> i) & 1));
    }
    while (bits.size() < 66) {
        remainder *= 2;
        int bit = remainder >= denominator ? 1 : 0;
        if (bit != 0)
            remainder -= denominator;
        if (bits.empty()) {
            --exponent;
            if (bit == 0)
                continue;
        }
        bits.push_back(bit);
    }
    uint64_t significand = 0;
    for (int i = 0; i < 64; ++i)
        significand = (significand << 1) | static_cast<uint64_t>(bits[static_cast<std::size_t>(i)]);
    bool sticky = bits[65] != 0 || remainder != 0;
    if (bits[64] != 0 && (sticky || (significand & 1) != 0)) {
        ++significand;
        if (significand == 0) {
            significand = top;
            ++exponent;
        }
    }
    return MakeNumber(negative, static_cast<uint16_t>(exponent + 16383), significand);
}

Number Integer(int64_t value)
{
    return Nearest(value < 0,
                   value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value));
}

const Number plusZero = MakeNumber(false, 0, 0);
const Number minusZero = MakeNumber(true, 0, 0);
const Number twoTo127 = MakeNumber(false, 16383 + 127, top);

TEST(TextToNumberTest, NearestHelperIsExact)
{
    // Worked by hand: the helper must not agree with anything.
    EXPECT_EQ(Nearest(false, 12), MakeNumber(false, 0x4002, 0xC000000000000000ULL));
    EXPECT_EQ(Nearest(false, 3, 2), MakeNumber(false, 0x3FFF, 0xC000000000000000ULL));
    EXPECT_EQ(Nearest(false, 1, 10), MakeNumber(false, 0x3FFB, 0xCCCCCCCCCCCCCCCDULL));
    EXPECT_EQ(Nearest(false, 1, 3), MakeNumber(false, 0x3FFD, 0xAAAAAAAAAAAAAAABULL));
    EXPECT_EQ(Nearest(true, UINT64_MAX), MakeNumber(true, 0x403E, UINT64_MAX));
    // 0.05 = 0.8 * 2^-5; 0.8 is 0.CCCC... in hex, rounded up.
    EXPECT_EQ(Nearest(false, 5, 100), MakeNumber(false, 0x3FFA, 0xCCCCCCCCCCCCCCCDULL));
}

struct TextCase {
    std::string text;
    Number expected;
};

void PrintTo(const TextCase& c, std::ostream* out)
{
    *out << ::testing::PrintToString(c.text);
}

class TextToNumberDecimalForm : public ::testing::TestWithParam<TextCase> { };

TEST_P(TextToNumberDecimalForm, GivesTheValue)
{
    EXPECT_EQ(TextToNumber(GetParam().text), GetParam().expected);
}

// The decimal form of TextToNumber, case by case.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextToNumberDecimalForm,
    ::testing::Values(
        TextCase {"12", Integer(12)}, TextCase {"  7x", Integer(7)}, TextCase {"\t42", Integer(42)},
        TextCase {"\n8", Integer(8)}, TextCase {"\r8", plusZero}, TextCase {"+5", Integer(5)},
        TextCase {"-5", Integer(-5)}, TextCase {"0012", Integer(12)}, TextCase {"1 2", Integer(1)},
        // The sign of a zero result: see NegativeZero below.
        TextCase {"- 5", minusZero}, TextCase {"12abc", Integer(12)}, TextCase {"", plusZero},
        TextCase {"   ", plusZero}, TextCase {"abc", plusZero}, TextCase {".", plusZero},
        TextCase {"-", minusZero}, TextCase {"1.5", Nearest(false, 3, 2)},
        TextCase {".5", Nearest(false, 1, 2)}, TextCase {"0.05", Nearest(false, 5, 100)},
        TextCase {"1.2.3", Nearest(false, 12, 10)}, TextCase {"1e3", Integer(1000)},
        TextCase {"1E+03", Integer(1000)}, TextCase {"1D3", Integer(1000)},
        TextCase {"1000", Integer(1000)}, TextCase {"2.5d1", Integer(25)},
        TextCase {"1e-2", Nearest(false, 1, 100)}, TextCase {"1e", Integer(1)},
        TextCase {"1e+", Integer(1)}, TextCase {"1ex", Integer(1)}, TextCase {"e5", plusZero},
        TextCase {"99999", Integer(99999)}, TextCase {"1e99999", twoTo127},
        TextCase {"-1e99999", MakeNumber(true, 16383 + 127, top)}, TextCase {"1e-99999", plusZero},
        TextCase {"1234567890123456789", Integer(1234567890123456780)}));

INSTANTIATE_TEST_SUITE_P(
    MoreForms, TextToNumberDecimalForm,
    ::testing::Values(
        // Only blank, tab and line feed are skipped.
        TextCase {" \t\n \n7", Integer(7)}, TextCase {"\v7", plusZero}, TextCase {"\f7", plusZero},
        TextCase {"\0"s
                  "7",
                  plusZero},
        TextCase {"7\0"s
                  "7",
                  Integer(7)},
        // The sign only first; nothing between the pieces.
        TextCase {"+-5", plusZero}, TextCase {"--5", minusZero}, TextCase {"5-", Integer(5)},
        TextCase {"1e 5", Integer(1)}, TextCase {"1 e5", Integer(1)},
        TextCase {"1e5e5", Integer(100000)}, TextCase {"1e+-5", Integer(1)},
        // The point anywhere, once.
        TextCase {"5.", Integer(5)}, TextCase {"12.5", Nearest(false, 25, 2)},
        TextCase {"0012.50", Nearest(false, 25, 2)}, TextCase {"..5", plusZero},
        TextCase {"-.5", Nearest(true, 1, 2)}, TextCase {"000.000", plusZero},
        TextCase {"0", plusZero}, TextCase {"+0", plusZero}, TextCase {"-0", minusZero},
        TextCase {"-0.0e5", minusZero}, TextCase {"0.000125", Nearest(false, 1, 8000)},
        TextCase {"100", Integer(100)}, TextCase {"1.5e1", Integer(15)},
        TextCase {"15e-1", Nearest(false, 3, 2)}, TextCase {".5e1", Integer(5)},
        TextCase {"0.01e2", Integer(1)}, TextCase {"1d-2", Nearest(false, 1, 100)},
        TextCase {"1e+00000000000000000005", Integer(100000)}, TextCase {"-32768", Integer(-32768)},
        TextCase {"9999.4", Nearest(false, 99994, 10)},
        // Every digit of 18 is kept: whole numbers of up to 18 digits are exact.
        TextCase {"999999999999999999", Integer(999999999999999999)},
        TextCase {"-123456789012345678", Integer(-123456789012345678)},
        // Digits past the 18th are dropped, not rounded, but still count.
        TextCase {"9999999999999999999", Nearest(false, 9999999999999999990ULL)},
        TextCase {"1234567890123456789.9", Integer(1234567890123456780)},
        TextCase {"0.1234567890123456789",
                  Nearest(false, 123456789012345678, 1000000000000000000ULL)},
        // Powers of ten up to 10^27 are exact in 80 bits (5^27 < 2^64), so
        // the value is the nearest one.
        TextCase {"1e18", Integer(1000000000000000000)},
        TextCase {"1e19", Nearest(false, 10000000000000000000ULL)},
        TextCase {"123456789012345678e1", Integer(1234567890123456780)},
        TextCase {"1e-18", Nearest(false, 1, 1000000000000000000ULL)},
        TextCase {"3e-5", Nearest(false, 3, 100000)},
        TextCase {"1.7976931348623157e4", Nearest(false, 17976931348623157ULL, 1000000000000ULL)},
        // The limits on the order of magnitude, the point's place plus the
        // exponent.
        TextCase {"1e4932", twoTo127}, TextCase {"0.1e4933", twoTo127},
        TextCase {"100e4930", twoTo127}, TextCase {"-9e4932", MakeNumber(true, 16383 + 127, top)},
        TextCase {"1e-4933", plusZero}, TextCase {"0.001e-4930", plusZero},
        TextCase {"-1e-99999", minusZero}, TextCase {"1e-9999", plusZero},
        TextCase {"1e9999999999999999999999", twoTo127},
        // An order of magnitude of -4932 is inside, but the power of ten the
        // digits are divided by overflows to infinity, and the quotient is 0.
        TextCase {"0.1e-4932", plusZero}, TextCase {"12345678901234567891e-4950", plusZero}));

TEST(TextToNumberTest, TwoTo127IsAsStated)
{
    // 2^127: exponent 127 + 16383 = 0x407E, the integer bit alone; it is
    // 2^63 * 2^64, which the helper gives from exact integers.
    EXPECT_EQ(twoTo127, MakeNumber(false, 0x407E, top));
    EXPECT_EQ(twoTo127.exponent - Nearest(false, top).exponent, 64);
    EXPECT_EQ(TextToNumber("1e5000"), twoTo127);
}

TEST(TextToNumberTest, NegativeZero)
{
    // A "-" negates whatever the decimal form gives, zero included: the
    // result of zero becomes a negative zero. A text with
    // no digit gives zero too, which the sign then negates.
    EXPECT_EQ(TextToNumber("-0"), minusZero);
    EXPECT_EQ(TextToNumber("-"), minusZero);
    EXPECT_EQ(TextToNumber("-&H10"), minusZero);
    EXPECT_EQ(TextToNumber("+&H10"), plusZero);
    int16_t destination = 99;
    pendingError = ErrorNumber::none;
    StoreRoundedInt16(TextToNumber("-0"), destination);
    EXPECT_EQ(destination, 0);
    EXPECT_EQ(pendingError, ErrorNumber::none);
}

TEST(TextToNumberTest, ExponentIsHeldAt9999)
{
    // 0.(10005 zeros)1 times 10^10004 would be 10^-2; the exponent held at
    // 9999 makes it 10^-7.
    std::string text = "0." + std::string(10005, '0') + "1e10004";
    EXPECT_EQ(TextToNumber(text), Nearest(false, 1, 10000000));
    text = "0." + std::string(10005, '0') + "1e9999";
    EXPECT_EQ(TextToNumber(text), Nearest(false, 1, 10000000));
    // Below the hold the exponent counts in full: the order of magnitude is
    // -10000 + 9998.
    text = "0." + std::string(10000, '0') + "1e9998";
    EXPECT_EQ(TextToNumber(text), Nearest(false, 1, 1000));
    EXPECT_EQ(TextToNumber("1e-10000"), plusZero);
}

TEST(TextToNumberTest, LongTexts)
{
    // maxTextLength bytes: linear reading, and every digit counts as
    // significant, the dropped ones too.
    std::string digits(16366, '0');
    digits[0] = '1';
    EXPECT_EQ(TextToNumber(digits), twoTo127);
    std::string half = "0.";
    half.append(16360, '0').append("5");
    EXPECT_EQ(TextToNumber(half), plusZero);
    std::string many = "12345.";
    while (many.size() < 16366)
        many += "6789012345";
    many.resize(16366);
    // 16365 digits, the point after the fifth: the first 18 kept and
    // scaled by 10^(5 - 18), so 123456789012345678 / 10^13.
    EXPECT_EQ(TextToNumber(many), Nearest(false, 123456789012345678, 10000000000000));
    EXPECT_EQ(TextToNumber(std::string(16366, ' ')), plusZero);
    EXPECT_EQ(TextToNumber(std::string(16000, ' ') + "42"), Integer(42));
}

struct RadixCase {
    std::string text;
    Number expected;
};

void PrintTo(const RadixCase& c, std::ostream* out)
{
    *out << ::testing::PrintToString(c.text);
}

class TextToNumberRadixForm : public ::testing::TestWithParam<RadixCase> { };

TEST_P(TextToNumberRadixForm, GivesTheValue)
{
    EXPECT_EQ(TextToNumber(GetParam().text), GetParam().expected);
}

// The radix form: its examples and its rules.
INSTANTIATE_TEST_SUITE_P(
    Examples, TextToNumberRadixForm,
    ::testing::Values(RadixCase {"&H10", Integer(16)}, RadixCase {"&h1f", Integer(31)},
                      RadixCase {"&B101", Integer(5)}, RadixCase {"&O17", Integer(15)},
                      RadixCase {"&HFFFF", Integer(-1)}, RadixCase {"&H8000", Integer(-32768)},
                      RadixCase {"&HFFFF&", Integer(65535)}, RadixCase {"&H0FFFF", Integer(65535)},
                      RadixCase {"&HFFFF?", Integer(65535)}, RadixCase {"&HFFFF%", Integer(-1)},
                      RadixCase {"&H10000", Integer(65536)}, RadixCase {"&HFFFFFFFF", Integer(-1)},
                      RadixCase {"&HFFFFFFFF&&", Integer(4294967295)},
                      RadixCase {"&17", Integer(15)}, RadixCase {"&", plusZero},
                      RadixCase {"&H", plusZero}, RadixCase {"&HG", plusZero},
                      RadixCase {"&B2", plusZero}, RadixCase {"&O8", plusZero}));

INSTANTIATE_TEST_SUITE_P(
    Rules, TextToNumberRadixForm,
    ::testing::Values(
        // Base letters in either case; any other byte is base 8 and a digit.
        RadixCase {"&q17", Integer(15)}, RadixCase {"&Q17", Integer(15)},
        RadixCase {"&o17", Integer(15)}, RadixCase {"&b11", Integer(3)},
        RadixCase {"&HfF", Integer(255)}, RadixCase {"&hAbCdE", Integer(0xABCDE)},
        RadixCase {"&8", plusZero}, RadixCase {"&0", plusZero}, RadixCase {"&7", Integer(7)},
        RadixCase {"&19", Integer(1)}, RadixCase {"&X1", plusZero}, RadixCase {"&H 10", plusZero},
        RadixCase {"  &H10", Integer(16)}, RadixCase {"\t\n&H10", Integer(16)},
        RadixCase {"&H10.5", Integer(16)}, RadixCase {"&H1G", Integer(1)},
        RadixCase {"&B1012", Integer(5)}, RadixCase {"&o777", Integer(511)},
        // The 64-bit limit; leading zeros do not count.
        RadixCase {"&HFFFFFFFFFFFFFFFF", Integer(-1)}, RadixCase {"&H10000000000000000", plusZero},
        RadixCase {"&H0000000000000000000000001", Integer(1)},
        RadixCase {"&H00000000000000000FFFFFFFFFFFFFFFF", Integer(-1)},
        RadixCase {"&B" + std::string(64, '1'), Integer(-1)},
        RadixCase {"&B" + std::string(65, '1'), plusZero},
        RadixCase {"&B1" + std::string(63, '0'), Integer(INT64_MIN)},
        RadixCase {"&B1" + std::string(64, '0'), plusZero},
        RadixCase {"&O1777777777777777777777", Integer(-1)},
        RadixCase {"&O2000000000000000000000", plusZero},
        RadixCase {"&O777777777777777777777", Integer(INT64_MAX)},
        RadixCase {"&H10000000000000000?", plusZero}, RadixCase {"&H10000000000000000&&", plusZero},
        // The suffixes and the signed readings.
        RadixCase {"&HFFFF??", Integer(65535)}, RadixCase {"&HFFFF???", Integer(65535)},
        RadixCase {"&HFFFF????", Integer(65535)}, RadixCase {"&HFFFF&&", Integer(65535)},
        RadixCase {"&HFFFF&&&", Integer(65535)}, RadixCase {"&HFFFF%%", Integer(-1)},
        RadixCase {"&HFFFF!", Integer(-1)}, RadixCase {"&HFFFF#", Integer(-1)},
        RadixCase {"&H8000%", Integer(-32768)}, RadixCase {"&H8000&", Integer(32768)},
        RadixCase {"&H7FFF", Integer(32767)}, RadixCase {"&HFF", Integer(255)},
        RadixCase {"&H80000000", Integer(-2147483648)},
        RadixCase {"&H80000000%", Integer(-2147483648)},
        RadixCase {"&H80000000&", Integer(-2147483648)},
        RadixCase {"&H80000000&&", Integer(2147483648)},
        RadixCase {"&H80000000?", Integer(2147483648)},
        RadixCase {"&H7FFFFFFF", Integer(2147483647)},
        RadixCase {"&H0FFFFFFFF", Integer(4294967295)},
        RadixCase {"&H0FFFFFFFF%", Integer(4294967295)},
        RadixCase {"&H100000000", Integer(4294967296)},
        RadixCase {"&HFFFFFFFFFFFFFFFF&&", Integer(-1)},
        RadixCase {"&H0FFFFFFFFFFFFFFFF", Integer(-1)},
        RadixCase {"&H8000000000000000", Integer(INT64_MIN)},
        RadixCase {"&HFFFFFFFFFFFFFFFF?", plusZero}, RadixCase {"&H8000000000000000???", plusZero},
        RadixCase {"&H7FFFFFFFFFFFFFFF?", Integer(INT64_MAX)},
        RadixCase {"&HFFFFFFFF?", Integer(4294967295)}, RadixCase {"&O100000", Integer(-32768)},
        RadixCase {"&O0100000", Integer(32768)}, RadixCase {"&B1000000000000000", Integer(-32768)},
        RadixCase {"&B1000000000000000&", Integer(32768)},
        // The whole 64 bits count exactly: no rounding.
        RadixCase {"&H7FFFFFFFFFFFFFFF", MakeNumber(false, 0x403D, UINT64_MAX << 1)},
        RadixCase {"&H123456789ABCDEF1", MakeNumber(false, 0x403B, 0x91A2B3C4D5E6F788ULL)}));

// StoreRoundedInt16 after TextToNumber, into a destination that holds 0.
struct StoreCase {
    std::string text;
    int16_t expected;
    bool stored;
};

void PrintTo(const StoreCase& c, std::ostream* out)
{
    *out << ::testing::PrintToString(c.text);
}

class StoreRoundedInt16Test : public ::testing::TestWithParam<StoreCase> { };

TEST_P(StoreRoundedInt16Test, StoresTheRoundedValue)
{
    pendingError = ErrorNumber::none;
    int16_t destination = 0;
    StoreRoundedInt16(TextToNumber(GetParam().text), destination);
    EXPECT_EQ(destination, GetParam().expected);
    EXPECT_EQ(pendingError, GetParam().stored ? ErrorNumber::none : ErrorNumber::overflow);
    pendingError = ErrorNumber::none;
}

// TextToNumber followed by StoreRoundedInt16.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoreRoundedInt16Test,
    ::testing::Values(StoreCase {"12", 12, true}, StoreCase {"2.5", 2, true},
                      StoreCase {"3.5", 4, true}, StoreCase {"1.5", 2, true},
                      StoreCase {"0.5", 0, true}, StoreCase {"-0.5", 0, true},
                      StoreCase {"9999.4", 9999, true}, StoreCase {"9999.5", 10000, true},
                      StoreCase {"32767", 32767, true}, StoreCase {"32767.5", 0, false},
                      StoreCase {"99999", 0, false}, StoreCase {"-32768.5", -32768, true},
                      StoreCase {"&HFFFF", -1, true}, StoreCase {"&H10", 16, true},
                      StoreCase {"", 0, true}));

// The values of the CD count line of romlist.cfg.
INSTANTIATE_TEST_SUITE_P(
    ConfigurationLine3, StoreRoundedInt16Test,
    ::testing::Values(StoreCase {"1", 1, true}, StoreCase {"9999", 9999, true},
                      StoreCase {"0", 0, true}, StoreCase {"-1", -1, true},
                      StoreCase {"10000", 10000, true}, StoreCase {"", 0, true},
                      StoreCase {"1.5", 2, true}, StoreCase {"2.5", 2, true},
                      StoreCase {"0.5", 0, true}, StoreCase {"9999.5", 10000, true},
                      StoreCase {"99999", 0, false}, StoreCase {"1e10", 0, false},
                      StoreCase {"12 and more text", 12, true}, StoreCase {"12\n", 12, true},
                      StoreCase {"\n12", 12, true}, StoreCase {"C:\\LISTS", 0, true}));

INSTANTIATE_TEST_SUITE_P(
    Range, StoreRoundedInt16Test,
    ::testing::Values(StoreCase {"32767.4", 32767, true}, StoreCase {"32767.49", 32767, true},
                      StoreCase {"-32768", -32768, true}, StoreCase {"-32768.4", -32768, true},
                      StoreCase {"-32768.51", 0, false}, StoreCase {"-32769", 0, false},
                      StoreCase {"32768", 0, false}, StoreCase {"-2.5", -2, true},
                      StoreCase {"-3.5", -4, true}, StoreCase {"4.5", 4, true},
                      StoreCase {"0.49", 0, true}, StoreCase {"0.51", 1, true},
                      StoreCase {"-0", 0, true}, StoreCase {"1e99999", 0, false},
                      StoreCase {"-1e99999", 0, false}, StoreCase {"1e-99999", 0, true},
                      StoreCase {"&H8000&", 0, false}, StoreCase {"&H7FFF", 32767, true},
                      StoreCase {"&H8000", -32768, true}, StoreCase {"&HFFFFFFFF&&", 0, false},
                      StoreCase {"&HFFFFFFFFFFFFFFFF", -1, true}));

// Where the 80-bit rounding decides. 2.50000000000000001 has 18 digits, so
// the digits kept are 250000000000000001 and the power 10^17 is exact: one
// rounding, to the 80-bit value nearest 2.5 + 10^-17. One unit of the
// 64-bit significand at 2.5 is 2^-62 (about 2.2 * 10^-19), far below
// 10^-17, so the value lies above 2.5 and rounds to 3. A 53-bit double has
// a unit of 2^-51 (about 4.4 * 10^-16) there: it reads the text as exactly
// 2.5, a tie that would round to 2. The same for 3.4999999999999999 (17
// digits, 3.5 - 10^-16): 80 bits keep it below 3.5 and round to 3; a double
// reads 3.5 and would round to 4. And 0.500000000000000001 (0.5 + 10^-18,
// unit 2^-64 about 5.4 * 10^-20): 1 with 80 bits, 0 from the double's 0.5.
INSTANTIATE_TEST_SUITE_P(EightyBitsDecide, StoreRoundedInt16Test,
                         ::testing::Values(StoreCase {"2.50000000000000001", 3, true},
                                           StoreCase {"3.4999999999999999", 3, true},
                                           StoreCase {"0.500000000000000001", 1, true},
                                           StoreCase {"-2.50000000000000001", -3, true},
                                           StoreCase {"9999.49999999999999", 9999, true}));

// Where dropping the digits past the 18th decides: 3.49999999999999999999
// keeps the 18 digits 349999999999999999, divided by 10^17, the value 3.5 -
// 10^-17, which 80 bits hold below 3.5: it rounds to 3. Rounding the
// digits to 18 would give 350000000000000000, the tie 3.5, and 4.
// 32767.49999999999999999 keeps 327674999999999999, divided by 10^13: 32767.5 -
// 10^-13 (a unit there is 2^-49, about 1.8 * 10^-15) stores 32767, where
// rounded digits (32767.5) would round to 32768 and store nothing.
INSTANTIATE_TEST_SUITE_P(DroppedDigitsDecide, StoreRoundedInt16Test,
                         ::testing::Values(StoreCase {"3.49999999999999999999", 3, true},
                                           StoreCase {"32767.49999999999999999", 32767, true},
                                           StoreCase {"9999.499999999999999999999", 9999, true},
                                           StoreCase {"0.4999999999999999999999", 0, true}));

TEST(StoreRoundedInt16Test, ReasoningChecks)
{
    // The double reading that the 80-bit cases above depend on.
    EXPECT_EQ(std::strtod("2.50000000000000001", nullptr), 2.5);
    EXPECT_EQ(std::strtod("3.4999999999999999", nullptr), 3.5);
    EXPECT_EQ(std::strtod("0.500000000000000001", nullptr), 0.5);
    // The 80-bit values themselves: nearest to the exact decimal, not the tie.
    EXPECT_EQ(TextToNumber("2.50000000000000001"),
              Nearest(false, 250000000000000001, 100000000000000000));
    EXPECT_NE(TextToNumber("2.50000000000000001"), Nearest(false, 5, 2));
    EXPECT_EQ(TextToNumber("3.49999999999999999999"),
              Nearest(false, 349999999999999999, 100000000000000000));
    EXPECT_NE(TextToNumber("3.49999999999999999999"), Nearest(false, 7, 2));
}

TEST(StoreRoundedInt16Test, NumbersThatStoreNothing)
{
    const Number noStore[] = {
        MakeNumber(false, 0x7FFF, top),                   // +inf
        MakeNumber(true, 0x7FFF, top),                    // -inf
        MakeNumber(true, 0x7FFF, 0xC000000000000000ULL),  // indefinite
        MakeNumber(false, 0x7FFF, 0x8000000000000001ULL), // signalling NaN
        MakeNumber(false, 0x4000, 0x4000000000000000ULL), // unnormal
        MakeNumber(false, 0x400D, 0xFFFF000000000000ULL), // 32767.5 exactly
        MakeNumber(true, 0x400E, 0x8001000000000000ULL),  // -32769
        MakeNumber(false, 0x403E, top),                   // 2^63
        MakeNumber(true, 0x407E, top),                    // -2^127
    };
    for (const Number& value : noStore) {
        pendingError = ErrorNumber::none;
        int16_t destination = 1234;
        StoreRoundedInt16(value, destination);
        EXPECT_EQ(destination, 1234) << ::testing::PrintToString(value);
        EXPECT_EQ(pendingError, ErrorNumber::overflow) << ::testing::PrintToString(value);
    }
    // A fault already pending is kept.
    pendingError = ErrorNumber {11};
    int16_t destination = 5;
    StoreRoundedInt16(MakeNumber(false, 0x7FFF, top), destination);
    EXPECT_EQ(pendingError, ErrorNumber {11});
    EXPECT_EQ(destination, 5);
    pendingError = ErrorNumber::none;
}

TEST(StoreRoundedInt16Test, NumbersThatStore)
{
    struct {
        Number value;
        int16_t expected;
    } const cases[] = {
        {MakeNumber(true, 0x400E, 0x8000800000000000ULL - 1), -32768}, // just above -32768.5
        {MakeNumber(true, 0x400E, 0x8000800000000000ULL), -32768},     // -32768.5, to even
        {MakeNumber(false, 0x400D, 0xFFFEFFFFFFFFFFFFULL), 32767},     // just below 32767.5
        {MakeNumber(true, 0, 0), 0},                                   // -0
        {MakeNumber(false, 0, 1), 0},                                  // the smallest subnormal
        {MakeNumber(true, 0x3FFE, top + 1), -1},                       // just below -0.5
        {MakeNumber(false, 0x3FFE, top), 0},                           // 0.5
    };
    for (const auto& c : cases) {
        pendingError = ErrorNumber::none;
        int16_t destination = 1234;
        StoreRoundedInt16(c.value, destination);
        EXPECT_EQ(destination, c.expected) << ::testing::PrintToString(c.value);
        EXPECT_EQ(pendingError, ErrorNumber::none);
    }
}

#if ROMLIST_X87_ORACLE

// The same steps for the kept digits m times 10^k on the x87 itself, with
// the constants as the compiler reads them.
[[gnu::noinline]] long double HardwareScale(uint64_t m, int k)
{
    static const long double constants[]
        = {1e8L, 1e16L, 1e32L, 1e64L, 1e128L, 1e256L, 1e512L, 1e1024L, 1e2048L, 1e4096L};
    static const long double small[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
    auto power = [&](int amount) {
        volatile long double t = small[amount % 8];
        for (int i = 0; i < 10; ++i) {
            if (((amount / 8) >> i) & 1)
                t = t * constants[i];
        }
        return static_cast<long double>(t);
    };
    int amount = k < 0 ? -k : k;
    volatile long double t = amount > 4096 ? constants[9] * power(amount - 4096) : power(amount);
    volatile long double digits = static_cast<long double>(m);
    return k >= 0 ? digits * t : digits / t;
}

TEST(TextToNumberTest, DecimalScalingMatchesTheX87)
{
    // Random 1- to 18-digit mantissas over the whole range of the scale k,
    // subnormal results and the overflow of the power of ten included.
    std::mt19937_64 random(1987);
    for (int i = 0; i < 100000; ++i) {
        int length = 1 + static_cast<int>(random() % 18);
        std::string digits;
        for (int j = 0; j < length; ++j)
            digits += static_cast<char>('0' + (random() % 10));
        if (digits[0] == '0')
            digits[0] = '7';
        uint64_t m = std::stoull(digits);
        int k = static_cast<int>(random() % 9900) - 4950;
        int d = k + length;
        if (d >= 4933 || d <= -4933)
            continue;
        std::string text = digits + "e" + std::to_string(k);
        EXPECT_EQ(TextToNumber(text), FromLongDouble(HardwareScale(m, k))) << text;
    }
    // The power of ten overflows from 10^4933 on; 10^4932 still fits.
    EXPECT_EQ(TextToNumber("1e-4932"), FromLongDouble(HardwareScale(1, -4932)));
    EXPECT_NE(TextToNumber("1e-4932"), plusZero);
    EXPECT_EQ(TextToNumber("1e-4932").exponent, 0); // a subnormal
}

#else

TEST(TextToNumberTest, DecimalScalingMatchesTheX87)
{
    GTEST_SKIP() << noX87Oracle;
}

#endif

} // namespace
