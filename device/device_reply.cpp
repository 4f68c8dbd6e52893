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

void drain_device(serial_port &port)
{
    std::array<unsigned char, DRAIN_READ_SIZE> discarded{};
    port_fault fault{};
    const monotonic_time limit = deadline_after_ms(DRAIN_LIMIT_MS);
    while (port.read(discarded.data(), DRAIN_READ_SIZE, DRAIN_READ_MS, fault) > 0) {
        if (monotonic_clock::now() >= limit)
            break;
    }
    if (port.failed())
        return;
    port.purge();
}
