/*
 * Reads one decimal number from the start of a text by gathering its digits into a 64-bit mantissa
 * and a power-of-ten exponent, then scaling once in double precision and narrowing to single
 * precision. Digits past the mantissa limit only shift the exponent, so very long inputs neither
 * overflow the integer nor lose their magnitude.
 */
#include "angles/angle_number.h"

#include "common/chars.h"
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace {

// Digits beyond this many significant ones only move the decimal exponent.
constexpr uint64_t MANTISSA_LIMIT = UINT64_C(100000000000000000); // 10^17
// Far beyond the range of a double either way; keeps the exponent bounded.
constexpr int32_t EXPONENT_LIMIT = 100000;

// Powers of ten up to 10^22, each exactly representable as a double, so small exponents scale
// without rounding in the power itself.
constexpr std::array<double, 23> exact_powers = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                                 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool is_white(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

double power_of_ten(int32_t exponent)
{
    // Exponents 0 through 22 come from the table and larger ones from std::pow; callers pass only
    // non-negative exponents.
    if (exponent < static_cast<int32_t>(exact_powers.size()))
        return exact_powers[static_cast<size_t>(exponent)];
    return std::pow(10.0, exponent); // infinite far beyond the range
}

struct digit_sum {
    uint64_t mantissa = 0;
    int32_t exponent = 0; // value = mantissa * 10^exponent
};

void add_digit(digit_sum &sum, char digit, bool fraction)
{
    // Once the mantissa reaches 10^17, each further integer digit adds one to the exponent and
    // each further fraction digit is dropped; e.g. twenty integer digits keep eighteen in the
    // mantissa and leave the exponent at 2.
    if (sum.mantissa < MANTISSA_LIMIT) {
        sum.mantissa = sum.mantissa * 10 + static_cast<uint64_t>(digit - '0');
        if (fraction && sum.exponent > -EXPONENT_LIMIT)
            --sum.exponent;
    } else if (!fraction && sum.exponent < EXPONENT_LIMIT) {
        ++sum.exponent;
    }
}

float to_single(double value)
{
    // Values above the float maximum become infinity explicitly instead of going through the
    // narrowing conversion.
    if (value > static_cast<double>(FLT_MAX))
        return INFINITY;
    return static_cast<float>(value);
}

} // namespace

angle_number read_angle_number(const char *text, bool with_fraction)
{
    angle_number number{0.0f, false};
    const char *p = text;
    while (is_white(*p))
        ++p;
    if (*p == '+' || *p == '-')
        number.minus = *p++ == '-';

    digit_sum sum;
    for (; is_digit(*p); ++p)
        add_digit(sum, *p, false);
    if (with_fraction && *p == '.')
        for (++p; is_digit(*p); ++p)
            add_digit(sum, *p, true);

    // No digits, or only zeros, leave the value at 0 while the sign flag is still reported.
    if (sum.mantissa == 0)
        return number;
    double value = static_cast<double>(sum.mantissa);
    if (sum.exponent > 0)
        value *= power_of_ten(sum.exponent);
    else if (sum.exponent < 0)
        value /= power_of_ten(-sum.exponent);
    number.value = to_single(value);
    if (number.minus)
        number.value = -number.value;
    return number;
}
