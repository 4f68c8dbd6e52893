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
// The one device of the script: at most one handle holds it at a time.
bool port_open = false;

// The chunk that a read has begun: where its unread bytes are, how many.
size_t chunk_at = 0;
size_t chunk_left = 0;

uint32_t failing_write = 0;
uint32_t writes = 0;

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

bool platform_port::open(const port_target &target)
{
    close();
    name_ = target.name;
    device_ = target.name;
    if (!device_present) {
        last_error_ = ENOENT;
        return false;
    }
    port_open = true;
    native_ = 0;
    drop_chunk();
    record(port_event::kind::open);
    return true;
}

void platform_port::close()
{
    if (native_ == CLOSED)
        return;
    native_ = CLOSED;
    port_open = false;
    drop_chunk();
    record(port_event::kind::close);
}

void platform_release_at_endings() {}

int32_t platform_port::set_line(const char *, int32_t speed, port_fault &)
{
    speed_ = static_cast<uint32_t>(speed);
    return PROP_OK;
}

bool platform_port::set_timeouts(const port_timeouts &timeouts)
{
    timeouts_ = timeouts;
    return true;
}

bool platform_port::write(const void *buffer, int32_t count, int32_t *written)
{
    const auto *bytes = static_cast<const uint8_t *>(buffer);
    port_event event{port_event::kind::write, count, false, {bytes, bytes + count}};
    if (++writes == failing_write) {
        event.failed = true;
        events.push_back(std::move(event));
        *written = 0;
        last_error_ = EIO;
        return false;
    }
    events.push_back(std::move(event));
    *written = count;
    return true;
}

bool platform_port::read(void *buffer, int32_t size, int32_t *received)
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

void platform_port::purge()
{
    drop_chunk();
    record(port_event::kind::purge);
}

void platform_port::error_text(char *buffer, size_t size) const
{
    std::snprintf(buffer, size, "%s", std::strerror(last_error_));
}

// A final fault of the serial layer is a finding: libFuzzer keeps the
// input that led to it.
void platform_abort()
{
    std::abort();
}

void platform_sleep_ms(uint32_t) {}
