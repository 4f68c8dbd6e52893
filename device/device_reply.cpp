#include "device/device_reply.h"

#include "common/deadline.h"
#include "common/device_protocol.h"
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

void take_up_prompt(serial_port &port, const device_timing &timing)
{
    constexpr size_t PROMPT_SIZE = sizeof DEVICE_PROMPT - 1;
    // The last bytes read, enough to hold the prompt. A byte at a time: a
    // read returns only when its count has come or its time is out, and
    // the take-up is to end as soon as the prompt is there.
    std::array<unsigned char, PROMPT_SIZE> tail{};
    size_t held = 0;
    unsigned char byte = 0;
    port_fault fault{};
    const monotonic_time limit = deadline_after_ms(static_cast<uint64_t>(timing.drain_limit_ms));
    int32_t window = timing.echo_first_byte_ms;
    while (port.read(&byte, 1, window, fault) == 1) {
        if (held == PROMPT_SIZE) {
            std::memmove(tail.data(), tail.data() + 1, PROMPT_SIZE - 1);
            --held;
        }
        tail[held++] = byte;
        if (held == PROMPT_SIZE && std::memcmp(tail.data(), DEVICE_PROMPT, PROMPT_SIZE) == 0)
            return;
        if (monotonic_clock::now() >= limit)
            return;
        window = timing.drain_read_ms;
    }
}
