// Angle texts in Colon, Dotted and DMC notation to decimal degrees.
//
//   dmctodeg(text)                   the angle, or ANGLE_INVALID after its message
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

// The error result: the largest finite single-precision number.
inline constexpr float ANGLE_INVALID = std::numeric_limits<float>::max();
static_assert(std::bit_cast<uint32_t>(ANGLE_INVALID) == 0x7F7FFFFFu);

// The angle in signed decimal degrees (positive north and east), or
// ANGLE_INVALID after a message has been printed.
float dmctodeg(const char *text);
