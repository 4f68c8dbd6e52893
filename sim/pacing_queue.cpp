/*
 * Queued bytes keep their due times in step: compact slides both arrays together, and pace chains
 * each new run after line_free, so runs queued in turn never overlap on the line.
 */
#include "sim/pacing_queue.h"

#include "common/line_time.h"

#include <cstring>

void pacing_queue::compact(bool timed)
{
    const size_t held = end - start;
    std::memmove(bytes.data(), bytes.data() + start, held);
    if (timed)
        std::memmove(due.data(), due.data() + start, held * sizeof(monotonic_time));
    start = 0;
    end = held;
}

void pacing_queue::pace(size_t count, monotonic_time ready, uint32_t speed)
{
    const monotonic_time first = line_free > ready ? line_free : ready;
    // Byte i is due once i+1 bytes have crossed the line, so even the first comes one byte's wire
    // time after `first`.
    for (size_t i = 0; i < count; ++i)
        due[end + i] = first + wire_time(i + 1, speed);
    line_free = first + wire_time(count, speed);
}
