/*
 * Reads a signed integer from its very first character, in decimal or in a base chosen by its
 * prefix, saturating at the 32-bit limits.
 */
#include "common/numbers.h"

#include "common/chars.h"

#include <cstdint>

namespace {

// Reading in a fixed base (0: by prefix) from the very first character,
// clamped to 32 bits.
int32_t read_number(const char *text, int base, const char **end)
{
    const char *p = text;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (base == 0) {
        // Hexadecimal only when a hex digit follows the x: "0x" alone reads as octal 0 and ends at
        // the x.
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit_value(p[2]) < 16) {
            base = 16;
            p += 2;
        } else if (p[0] == '0') {
            base = 8;
        } else {
            base = 10;
        }
    }
    const char *digits = p;
    int64_t value = 0;
    while (digit_value(*p) < base) {
        // Digits past 2^32 are still consumed but no longer added, so the 64-bit value cannot
        // overflow before the clamp.
        if (value <= INT64_C(0x100000000))
            value = value * base + digit_value(*p);
        ++p;
    }
    if (p == digits) {
        if (end != nullptr)
            *end = text;
        return 0;
    }
    if (end != nullptr)
        *end = p;
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

} // namespace

int32_t read_decimal(const char *text, const char **end)
{
    return read_number(text, 10, end);
}

int32_t read_prefixed(const char *text, const char **end)
{
    return read_number(text, 0, end);
}
