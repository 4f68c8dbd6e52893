// Bytes on their way over a line, each with the time at which it has
// wholly arrived: what the host sent and the device has not taken yet, or
// what the device sends and the line has not carried yet.
//
//   compact(timed)                 the held bytes moved to the front
//   pace(count, ready, speed)      due times for the bytes appended
#pragma once

#include "common/deadline.h"

#include <array>
#include <cstddef>
#include <cstdint>

// Room for the longest exchange (a record line of 267 characters and its
// carriage return, a download packet) in one read.
inline constexpr size_t LINK_BUFFER = 4096;

// The bytes from start to end are held; line_free is when the line is
// free after the last of them.
struct pacing_queue {
    std::array<unsigned char, LINK_BUFFER> bytes{};
    std::array<monotonic_time, LINK_BUFFER> due{};
    size_t start = 0;
    size_t end = 0;
    monotonic_time line_free{};

    bool empty() const { return start == end; }

    // Moves the bytes from start to the front, with their times when
    // `timed`.
    void compact(bool timed);

    // Times the `count` bytes from end on: back to back on the line from
    // `ready`, or from when the line is free if that is later.
    void pace(size_t count, monotonic_time ready, uint32_t speed);
};
