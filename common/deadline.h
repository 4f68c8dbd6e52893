// Deadlines on the monotonic clock: every total time-out of the port, of
// the dialogues with the device and of the device emulator is a point in
// time that waits count down to, so that a wait resumed after a signal or
// a partial read still ends when the whole operation's time is up.
//
//   deadline_after_ms(ms)            the point ms milliseconds from now
//   milliseconds_until(deadline)     what is left of it, for the next wait
//   deadline_passed(deadline)        whether a wait may look again
#pragma once

#include <chrono>
#include <cstdint>

using monotonic_clock = std::chrono::steady_clock;
using monotonic_time = monotonic_clock::time_point;

// The point `ms` milliseconds from now.
inline monotonic_time deadline_after_ms(uint64_t ms)
{
    return monotonic_clock::now() + std::chrono::milliseconds(ms);
}

// Whole milliseconds until the deadline, rounded up so that a wait of that
// length never ends before it; 0 once it has passed; at most `cap`.
inline int32_t milliseconds_until(monotonic_time deadline, int32_t cap = 1000000)
{
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - monotonic_clock::now()).count();
    if (left <= 0)
        return 0;
    const auto ms = (left + 999) / 1000;
    return ms > cap ? cap : static_cast<int32_t>(ms);
}

// Whether the deadline has come: a wait that has looked once looks again
// only while it has not, however much keeps arriving.
inline bool deadline_passed(monotonic_time deadline)
{
    return monotonic_clock::now() >= deadline;
}
