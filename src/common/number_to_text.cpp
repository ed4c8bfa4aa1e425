#include "common/number_to_text.h"

std::string NumberToText(int32_t n)
{
    char digits[12];
    char* end = digits + sizeof digits;
    char* p = end;
    // Work on the magnitude in 64 bits so that the most negative value has one.
    int64_t magnitude = n < 0 ? -static_cast<int64_t>(n) : n;
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    *--p = n < 0 ? '-' : ' ';
    return std::string(p, end);
}
