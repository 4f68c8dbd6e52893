#include "device/device_reply.h"

#include "common/console.h"
#include "common/deadline.h"
#include "common/hexdump.h"
#include "serial/serial_port.h"

#include <array>
#include <cstring>

namespace {
constexpr int32_t REPLY_DUMP_HEADER_INTERVAL = 10;
}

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

void drain_device(unsigned char *buffer, int32_t size)
{
    const monotonic_time limit = deadline_after_ms(DRAIN_LIMIT_MS);
    while (read_port(port_name, buffer, size, DRAIN_READ_MS) > 0) {
        if (monotonic_clock::now() >= limit)
            break;
    }
    purge_port();
}

void drain_device(serial_port &port)
{
    std::array<unsigned char, 40> buffer{};
    port_fault fault{};
    const monotonic_time limit = deadline_after_ms(DRAIN_LIMIT_MS);
    while (port.read(buffer.data(), static_cast<int32_t>(buffer.size()), DRAIN_READ_MS, fault) > 0) {
        if (monotonic_clock::now() >= limit)
            break;
    }
    if (!port.failed())
        port.purge();
}

void dump_reply(const unsigned char *buffer, int32_t count)
{
    hexdump(con_out, HEXDUMP_LABEL_AND_LENGTH, "Got", buffer, count, REPLY_DUMP_HEADER_INTERVAL);
}
