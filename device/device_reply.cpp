#include "device/device_reply.h"

#include "common/deadline.h"
#include "serial/port_fault.h"
#include "serial/serial_port.h"

#include <array>
#include <cstring>

bool reply_contains(const unsigned char *buffer, int32_t count, const char *text)
{
    size_t length = std::strlen(text);
    if (count < 0 || static_cast<size_t>(count) < length)
        return false;
    for (size_t at = 0; at + length <= static_cast<size_t>(count); ++at)
        if (std::memcmp(buffer + at, text, length) == 0)
            return true;
    return false;
}

void drain_device(serial_port &port, const device_timing &timing)
{
    std::array<unsigned char, DRAIN_READ_SIZE> discarded{};
    port_fault fault{};
    const monotonic_time limit = deadline_after_ms(static_cast<uint64_t>(timing.drain_limit_ms));
    while (port.read(discarded.data(), DRAIN_READ_SIZE, timing.drain_read_ms, fault) > 0) {
        if (monotonic_clock::now() >= limit)
            break;
    }
    if (port.failed())
        return;
    port.purge();
}
