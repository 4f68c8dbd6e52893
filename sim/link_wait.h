// The link's waits on the monotonic clock.
//
//   link_wait_until(when, wait)   the timeout for ppoll until `when`
#pragma once

#include "common/deadline.h"

#include <chrono>
#include <ctime>

// The wait from now until `when` for ppoll; false once it has passed.
inline bool link_wait_until(monotonic_time when, timespec *wait)
{
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(when - monotonic_clock::now()).count();
    if (left <= 0)
        return false;
    *wait = {static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
    return true;
}
