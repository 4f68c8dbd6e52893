// The serial port layer: argument checks, capability checks, time-outs
// and messages, over the platform's system calls (port_platform.h).
#include "serial/serial_port.h"

#include "common/baud_table.h"
#include "common/console.h"
#include "common/deadline.h"
#include "serial/port_platform.h"

#include <array>
#include <cstdio>
#include <cstdlib>

char port_name[PORT_NAME_SIZE] = "";

namespace {

// The line speed last set on the port, bits per second.
uint32_t port_speed = 0;

// The standing time-outs, set by open_port.
port_timeouts standing_timeouts{};

port_io_watcher io_watcher = nullptr;

void report_io(bool is_read, int32_t size, int32_t timeout_ms, int32_t moved, monotonic_time start,
               const port_timeouts &timeouts)
{
    if (io_watcher == nullptr)
        return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(monotonic_clock::now() - start);
    io_watcher(port_io_report{is_read, size, timeout_ms, moved, elapsed.count(),
                              is_read ? read_total_ms(timeouts, size) : write_total_ms(timeouts, size)});
}

std::array<char, 1024> error_text{};
std::array<char, 1200> fatal_message{};

// Reports a failed capability pass, closes the port and returns the pass's
// code: no_record_code when no record could be provided, query_code when
// the query failed. 0 when the pass succeeded.
int32_t capability_failure(const char *name, capability_result pass, int32_t no_record_code, int32_t query_code)
{
    if (pass == capability_result::ok)
        return 0;
    bool no_record = pass == capability_result::no_record;
    if (no_record)
        con_print("\a\aError: could not malloc comm properties buffer for port %s: %s\n", name, system_error_text());
    else
        con_print("\a\aError: could not get comm properties for port %s: %s\n", name, system_error_text());
    platform_close();
    return no_record ? no_record_code : query_code;
}

} // namespace

int32_t drop_nul_bytes(unsigned char *buffer, int32_t count)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i)
        if (buffer[i] != 0)
            buffer[kept++] = buffer[i];
    return kept;
}

port_timeouts standing_port_timeouts(uint32_t speed)
{
    uint32_t char_ms = speed != 0 ? 10000 / speed : 0;
    // Writes are allowed twice the characters' time, but at least 1 ms a
    // byte: above 20000 bits per second the whole-millisecond allowance
    // would be 0, and a packet longer than the 10 ms constant would fail.
    uint32_t write_ms = speed != 0 ? 20000 / speed : 0;
    return port_timeouts{0, char_ms, 1, write_ms > 0 ? write_ms : 1, 10};
}

uint64_t read_total_ms(const port_timeouts &timeouts, int32_t size)
{
    uint64_t bytes = size > 0 ? static_cast<uint64_t>(size) : 0;
    return bytes * timeouts.read_multiplier + timeouts.read_constant;
}

uint64_t write_total_ms(const port_timeouts &timeouts, int32_t count)
{
    uint64_t bytes = count > 0 ? static_cast<uint64_t>(count) : 0;
    return bytes * timeouts.write_multiplier + timeouts.write_constant;
}

const char *system_error_text()
{
    platform_error_text(error_text.data(), error_text.size());
    return error_text.data();
}

void fatal_error(int32_t code, const char *message)
{
    std::fputs(message, stderr);
    std::fprintf(stderr, "Return code %d, system error code %d\n", code, platform_last_error());
    std::fflush(stderr);
    if (code == 0)
        return;
    // The device node is free during the pause: an adapter plugged in
    // again meanwhile gets its old name back.
    platform_close();
    platform_sleep_ms(5000);
    platform_abort();
}

void close_port()
{
    platform_close();
}

void release_port_at_endings()
{
    platform_release_at_endings();
}

bool port_is_open()
{
    return platform_is_open();
}

int32_t set_comm_prop(const char *name, int32_t speed)
{
    if (name == nullptr) {
        con_print("set_comm_prop: Error: port null argument\n");
        return PROP_NO_NAME;
    }
    const baud_entry *row = get_baud(speed);
    if (row == nullptr) {
        con_print("\a\aError: Invalid baud rate %ld\n", static_cast<long>(speed));
        return PROP_BAD_SPEED;
    }

    // Failures from here on leave the port closed.
    uint32_t size = 0;
    if (int32_t code = capability_failure(name, platform_capability_size(&size), PROP_NO_RECORD, PROP_QUERY_FAILED);
        code != 0)
        return code;
    port_capabilities caps{};
    if (int32_t code =
            capability_failure(name, platform_capabilities(size, &caps), PROP_NO_RECORD_AGAIN, PROP_QUERY_FAILED_AGAIN);
        code != 0)
        return code;

    constexpr uint32_t needed_params = PORT_SP_PARITY | PORT_SP_BAUD | PORT_SP_DATABITS | PORT_SP_STOPBITS;
    constexpr uint16_t needed_stop_parity = PORT_STOPBITS_10 | PORT_PARITY_NONE;
    constexpr uint32_t needed_provider = PORT_PCF_TOTALTIMEOUTS | PORT_PCF_INTTIMEOUTS;
    if ((caps.settable_params & needed_params) != needed_params) {
        con_print("\a\aError: required comm properties for port %s not settable: Settable Params 0x%08x\n", name,
                  caps.settable_params);
        platform_close();
        return PROP_NO_PARAMS;
    }
    if ((caps.settable_data & PORT_DATABITS_8) == 0) {
        con_print("\a\aError: 8 data bits comm properties for port %s not settable: Settable Data 0x%04x\n", name,
                  static_cast<unsigned>(caps.settable_data));
        platform_close();
        return PROP_NO_8_BITS;
    }
    if ((caps.settable_stop_parity & needed_stop_parity) != needed_stop_parity) {
        con_print("\a\aError: 1 stop bit, no parity comm properties for port %s not settable: "
                  "Settable Stop & Parity 0x%04x\n",
                  name, static_cast<unsigned>(caps.settable_stop_parity));
        platform_close();
        return PROP_NO_STOP_PARITY;
    }
    if ((caps.provider_capabilities & needed_provider) != needed_provider) {
        con_print("\a\aError: timeouts comm properties for port %s not settable: Settable Prov Cap 0x%08x\n", name,
                  caps.provider_capabilities);
        platform_close();
        return PROP_NO_TIMEOUTS;
    }

    if (!platform_get_state()) {
        con_print("\a\aError: could not get the comm state for port %s: %s\n", name, system_error_text());
        platform_close();
        return PROP_GET_STATE_FAILED;
    }
    if (!platform_set_state(row->rate)) {
        con_print("\a\aError: could not set the comm state for port %s: %s\n", name, system_error_text());
        platform_close();
        return PROP_SET_STATE_FAILED;
    }
    port_speed = static_cast<uint32_t>(row->rate);
    return PROP_OK;
}

int32_t open_port(const char *name, int32_t speed)
{
    if (name == nullptr) {
        con_print("open_port: Error: port null argument\n");
        return OPEN_NO_NAME;
    }
    if (!platform_open(name)) {
        con_print("\a\aError: cannot open COM port %s: %s\n", name, system_error_text());
        return OPEN_FAILED;
    }
    if (set_comm_prop(name, speed) != 0) {
        platform_close();
        return OPEN_SETUP_FAILED;
    }
    standing_timeouts = standing_port_timeouts(port_speed);
    if (!platform_set_timeouts(standing_timeouts)) {
        con_print("\a\aError: could not set the comm timeouts for port %s: %s\n", name, system_error_text());
        platform_close();
        return OPEN_TIMEOUTS_FAILED;
    }
    purge_port();
    return OPEN_OK;
}

int32_t write_port(const char *name, const void *buffer, int32_t count)
{
    if (name == nullptr) {
        con_print("write_port: Error: invalid param file port\n");
        return WRITE_NO_NAME;
    }
    if (buffer == nullptr) {
        con_print("write_port: Error: invalid param buf ptr\n");
        return WRITE_NO_BUFFER;
    }
    if (count <= 0) {
        con_print("write_port: Error: invalid param len: %d\n", count);
        return WRITE_BAD_COUNT;
    }
    int32_t written = 0;
    const monotonic_time start = monotonic_clock::now();
    const bool ok = platform_write(buffer, count, &written);
    report_io(false, count, 0, written, start, standing_timeouts);
    if (!ok) {
        con_print("\a\aError: wrote %d of %d, got error on port %s: %s\n", written, count, name, system_error_text());
        return WRITE_FAILED;
    }
    return count;
}

int32_t read_port(const char *name, void *buffer, int32_t size, int32_t timeout_ms)
{
    if (name == nullptr) {
        std::snprintf(fatal_message.data(), fatal_message.size(), "read_port: Error: invalid param port\n");
        fatal_error(25, fatal_message.data());
    }
    if (buffer == nullptr) {
        std::snprintf(fatal_message.data(), fatal_message.size(), "read_port: Error: invalid param buf ptr\n");
        fatal_error(25, fatal_message.data());
    }
    if (size <= 0) {
        std::snprintf(fatal_message.data(), fatal_message.size(), "read_port: Error: invalid param size: %d\n", size);
        fatal_error(25, fatal_message.data());
    }

    port_timeouts timeouts = standing_timeouts;
    if (timeout_ms > 0) {
        timeouts.read_multiplier = standing_port_timeouts(port_speed).read_multiplier;
        timeouts.read_constant = static_cast<uint32_t>(timeout_ms) + 10;
    }
    if (!platform_set_timeouts(timeouts)) {
        std::snprintf(fatal_message.data(), fatal_message.size(),
                      "\a\aError: could not set the comm timeouts for port %s: %s\n", name, system_error_text());
        fatal_error(25, fatal_message.data());
    }

    int32_t received = 0;
    const monotonic_time start = monotonic_clock::now();
    const bool ok = platform_read(buffer, size, &received);
    report_io(true, size, timeout_ms, received, start, timeouts);
    if (!ok) {
        std::snprintf(fatal_message.data(), fatal_message.size(), "\a\aError: could not read on COM port %s: %s\n",
                      name, system_error_text());
        fatal_error(26, fatal_message.data());
    }
    // The driver is asked to drop NUL bytes; some do not, so they are
    // dropped here as well before any caller sees them.
    return drop_nul_bytes(static_cast<unsigned char *>(buffer), received);
}

void watch_port_io(port_io_watcher watcher)
{
    io_watcher = watcher;
}

void purge_port()
{
    platform_purge();
}
