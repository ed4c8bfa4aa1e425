// For unit tests of the numbers, which link the program's own code: a
// Number shown as its bits in failure messages, and, where long double is the
// x87 extended format, the hardware's results read back as Numbers to check
// against.
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "common/number.h"

#if defined(__x86_64__) && LDBL_MANT_DIG == 64
#define ROMLIST_X87_ORACLE 1
#else
#define ROMLIST_X87_ORACLE 0
#endif

// Shows a Number as its bits in failure messages.
inline void PrintTo(const Number& value, std::ostream* out)
{
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%c%04X:%016llX", value.negative ? '-' : '+',
                  static_cast<unsigned>(value.exponent),
                  static_cast<unsigned long long>(value.significand));
    *out << buffer;
}

#if ROMLIST_X87_ORACLE

inline Number FromLongDouble(long double x)
{
    unsigned char bytes[sizeof x];
    std::memcpy(bytes, &x, sizeof x);
    uint64_t significand;
    uint16_t signAndExponent;
    std::memcpy(&significand, bytes, 8);
    std::memcpy(&signAndExponent, bytes + 8, 2);
    return MakeNumber((signAndExponent & 0x8000) != 0, signAndExponent & 0x7FFF, significand);
}

#else

// The comparisons with the hardware are left out, and say so when skipped:
// long double is IEEE double on 32-bit ARM and IEEE quad on aarch64 and s390x.
inline constexpr const char* noX87Oracle
    = "long double is not the x87 80-bit format on this machine: nothing to compare with";

#endif
