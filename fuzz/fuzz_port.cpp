// The serial port's system calls played by the fuzz input (device_script.h).
#include "serial/port_platform.h"

#include "fuzz/device_script.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const uint8_t *script = nullptr;
size_t script_size = 0;
size_t script_at = 0;
bool device_present = false;
bool port_open = false;

// The chunk that a read has begun: where its unread bytes are, how many.
size_t chunk_at = 0;
size_t chunk_left = 0;

uint32_t failing_write = 0;
uint32_t writes = 0;
int last_error = 0;

std::vector<port_event> events;

void record(port_event::kind what, int32_t size = 0)
{
    events.push_back(port_event{what, size, false, {}});
}

void drop_chunk()
{
    chunk_left = 0;
}

// Makes a chunk ready; false when the script has ended.
bool next_chunk()
{
    if (script_at >= script_size)
        return false;
    const size_t length = script[script_at++];
    chunk_at = script_at;
    chunk_left = length < script_size - script_at ? length : script_size - script_at;
    script_at += chunk_left;
    return true;
}

} // namespace

void device_script_start(const uint8_t *data, size_t size)
{
    script = data;
    script_size = size;
    failing_write = size > 0 ? data[0] : 0;
    script_at = size > 0 ? 1 : 0;
    writes = 0;
    device_present = true;
    port_open = false;
    drop_chunk();
    events.clear();
}

void device_absent()
{
    device_script_start(nullptr, 0);
    device_present = false;
}

const std::vector<port_event> &port_events()
{
    return events;
}

bool platform_open(const char *)
{
    if (!device_present) {
        last_error = ENOENT;
        return false;
    }
    port_open = true;
    drop_chunk();
    record(port_event::kind::open);
    return true;
}

void platform_close()
{
    if (!port_open)
        return;
    port_open = false;
    drop_chunk();
    record(port_event::kind::close);
}

void platform_release_at_endings() {}

bool platform_is_open()
{
    return port_open;
}

capability_result platform_capability_size(uint32_t *size)
{
    *size = 64;
    return capability_result::ok;
}

capability_result platform_capabilities(uint32_t, port_capabilities *caps)
{
    *caps = port_capabilities{PORT_SP_PARITY | PORT_SP_BAUD | PORT_SP_DATABITS | PORT_SP_STOPBITS, PORT_DATABITS_8,
                              PORT_STOPBITS_10 | PORT_PARITY_NONE, PORT_PCF_TOTALTIMEOUTS | PORT_PCF_INTTIMEOUTS};
    return capability_result::ok;
}

bool platform_get_state()
{
    return true;
}

bool platform_set_state(int32_t)
{
    return true;
}

bool platform_set_timeouts(const port_timeouts &)
{
    return true;
}

bool platform_write(const void *buffer, int32_t count, int32_t *written)
{
    const auto *bytes = static_cast<const uint8_t *>(buffer);
    port_event event{port_event::kind::write, count, false, {bytes, bytes + count}};
    if (++writes == failing_write) {
        event.failed = true;
        events.push_back(std::move(event));
        *written = 0;
        last_error = EIO;
        return false;
    }
    events.push_back(std::move(event));
    *written = count;
    return true;
}

bool platform_read(void *buffer, int32_t size, int32_t *received)
{
    auto *out = static_cast<uint8_t *>(buffer);
    int32_t got = 0;
    if (chunk_left > 0 || next_chunk()) {
        while (got < size && chunk_left > 0) {
            const uint8_t byte = script[chunk_at++];
            --chunk_left;
            if (byte != 0)
                out[got++] = byte;
        }
    }
    events.push_back(port_event{port_event::kind::read, size, false, {out, out + got}});
    *received = got;
    return true;
}

void platform_purge()
{
    drop_chunk();
    record(port_event::kind::purge);
}

int32_t platform_last_error()
{
    return last_error;
}

void platform_error_text(char *buffer, size_t size)
{
    std::snprintf(buffer, size, "%s", std::strerror(last_error));
}

// A fatal error of the serial layer is a finding: libFuzzer keeps the
// input that led to it.
void platform_abort()
{
    std::abort();
}

void platform_sleep_ms(uint32_t) {}
