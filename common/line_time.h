// Time on an asynchronous serial line: every byte travels as a start bit,
// 8 data bits and a stop bit, so n bytes take n x 10 bit times.
//
//   wire_time(bytes, speed)          how long the bytes take on the wire
#pragma once

#include <chrono>
#include <cstdint>

inline constexpr uint64_t LINE_BITS_PER_BYTE = 10;

// The time that `bytes` bytes take on the wire at `speed` bits per second,
// rounded up to whole microseconds. 0 for an unknown speed (0).
constexpr std::chrono::microseconds wire_time(uint64_t bytes, uint32_t speed)
{
    if (speed == 0)
        return std::chrono::microseconds(0);
    const uint64_t bit_microseconds = bytes * LINE_BITS_PER_BYTE * 1000000u;
    return std::chrono::microseconds((bit_microseconds + speed - 1) / speed);
}

static_assert(wire_time(268, 19200).count() == 139584); // a 128-byte record line
static_assert(wire_time(1, 19200).count() == 521);
static_assert(wire_time(64, 4800).count() == 133334);
