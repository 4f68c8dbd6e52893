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

// The older interface's one port: the line speed last set on it, bits per
// second, and its watcher.
uint32_t port_speed = 0;
port_io_watcher io_watcher = nullptr;

void report_io(port_io_watcher watcher, bool is_read, int32_t size, int32_t timeout_ms, int32_t moved,
               monotonic_time start, const port_timeouts &timeouts)
{
    if (watcher == nullptr)
        return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(monotonic_clock::now() - start);
    watcher(port_io_report{is_read, size, timeout_ms, moved, elapsed.count(),
                              is_read ? read_total_ms(timeouts, size) : write_total_ms(timeouts, size)});
}

std::array<char, 1024> error_text{};

// The system's text for the last error, in a buffer of the caller's call.
struct system_text {
    std::array<char, 1024> text{};
    system_text() { platform_error_text(text.data(), text.size()); }
    const char *c_str() const { return text.data(); }
};

int32_t last_system_error()
{
    return platform_last_error();
}

// Fills fault for a failed capability pass, closes the port and returns the
// pass's code: no_record_code when no record could be provided, query_code
// when the query failed. 0 when the pass succeeded.
int32_t capability_failure(const char *name, capability_result pass, int32_t no_record_code, int32_t query_code,
                           port_fault &fault)
{
    if (pass == capability_result::ok)
        return 0;
    const bool no_record = pass == capability_result::no_record;
    const int32_t code = no_record ? no_record_code : query_code;
    if (no_record)
        set_port_fault(fault, code, last_system_error(), false,
                       "\a\aError: could not malloc comm properties buffer for port %s: %s\n", name,
                       system_text().c_str());
    else
        set_port_fault(fault, code, last_system_error(), false,
                       "\a\aError: could not get comm properties for port %s: %s\n", name, system_text().c_str());
    platform_close();
    return code;
}

// Checks the driver's capabilities and sets the line: PROP_OK with the
// speed set in *line_speed, or a comm_prop_result with fault filled.
int32_t set_up_line(const char *name, int32_t speed, port_fault &fault, uint32_t *line_speed)
{
    if (name == nullptr) {
        set_port_fault(fault, PROP_NO_NAME, last_system_error(), false, "set_comm_prop: Error: port null argument\n");
        return PROP_NO_NAME;
    }
    const baud_entry *row = get_baud(speed);
    if (row == nullptr) {
        set_port_fault(fault, PROP_BAD_SPEED, last_system_error(), false, "\a\aError: Invalid baud rate %ld\n",
                       static_cast<long>(speed));
        return PROP_BAD_SPEED;
    }

    // Failures from here on leave the port closed.
    uint32_t size = 0;
    if (int32_t code =
            capability_failure(name, platform_capability_size(&size), PROP_NO_RECORD, PROP_QUERY_FAILED, fault);
        code != 0)
        return code;
    port_capabilities caps{};
    if (int32_t code = capability_failure(name, platform_capabilities(size, &caps), PROP_NO_RECORD_AGAIN,
                                          PROP_QUERY_FAILED_AGAIN, fault);
        code != 0)
        return code;

    constexpr uint32_t needed_params = PORT_SP_PARITY | PORT_SP_BAUD | PORT_SP_DATABITS | PORT_SP_STOPBITS;
    constexpr uint16_t needed_stop_parity = PORT_STOPBITS_10 | PORT_PARITY_NONE;
    constexpr uint32_t needed_provider = PORT_PCF_TOTALTIMEOUTS | PORT_PCF_INTTIMEOUTS;
    int32_t refused = PROP_OK;
    if ((caps.settable_params & needed_params) != needed_params) {
        refused = PROP_NO_PARAMS;
        set_port_fault(fault, refused, last_system_error(), false,
                       "\a\aError: required comm properties for port %s not settable: Settable Params 0x%08x\n",
                       name, caps.settable_params);
    } else if ((caps.settable_data & PORT_DATABITS_8) == 0) {
        refused = PROP_NO_8_BITS;
        set_port_fault(fault, refused, last_system_error(), false,
                       "\a\aError: 8 data bits comm properties for port %s not settable: Settable Data 0x%04x\n",
                       name, static_cast<unsigned>(caps.settable_data));
    } else if ((caps.settable_stop_parity & needed_stop_parity) != needed_stop_parity) {
        refused = PROP_NO_STOP_PARITY;
        set_port_fault(fault, refused, last_system_error(), false,
                       "\a\aError: 1 stop bit, no parity comm properties for port %s not settable: "
                       "Settable Stop & Parity 0x%04x\n",
                       name, static_cast<unsigned>(caps.settable_stop_parity));
    } else if ((caps.provider_capabilities & needed_provider) != needed_provider) {
        refused = PROP_NO_TIMEOUTS;
        set_port_fault(fault, refused, last_system_error(), false,
                       "\a\aError: timeouts comm properties for port %s not settable: Settable Prov Cap 0x%08x\n",
                       name, caps.provider_capabilities);
    } else if (!platform_get_state()) {
        refused = PROP_GET_STATE_FAILED;
        set_port_fault(fault, refused, last_system_error(), false,
                       "\a\aError: could not get the comm state for port %s: %s\n", name, system_text().c_str());
    } else if (!platform_set_state(row->rate)) {
        refused = PROP_SET_STATE_FAILED;
        set_port_fault(fault, refused, last_system_error(), false,
                       "\a\aError: could not set the comm state for port %s: %s\n", name, system_text().c_str());
    }
    if (refused != PROP_OK) {
        platform_close();
        return refused;
    }
    *line_speed = static_cast<uint32_t>(row->rate);
    return PROP_OK;
}

// Opens the named port and sets it up: OPEN_OK with the line's speed in
// *line_speed, or an open_port_result with fault filled and nothing open.
int32_t open_device(const char *name, int32_t speed, port_fault &fault, uint32_t *line_speed)
{
    if (name == nullptr) {
        set_port_fault(fault, OPEN_NO_NAME, last_system_error(), false, "open_port: Error: port null argument\n");
        return OPEN_NO_NAME;
    }
    if (!platform_open(name)) {
        set_port_fault(fault, OPEN_FAILED, last_system_error(), false, "\a\aError: cannot open COM port %s: %s\n",
                       name, system_text().c_str());
        return OPEN_FAILED;
    }
    if (set_up_line(name, speed, fault, line_speed) != PROP_OK) {
        // The message is the line's; the result says the open failed.
        fault.code = OPEN_SETUP_FAILED;
        platform_close();
        return OPEN_SETUP_FAILED;
    }
    if (!platform_set_timeouts(standing_port_timeouts(*line_speed))) {
        set_port_fault(fault, OPEN_TIMEOUTS_FAILED, last_system_error(), false,
                       "\a\aError: could not set the comm timeouts for port %s: %s\n", name,
                       system_text().c_str());
        platform_close();
        return OPEN_TIMEOUTS_FAILED;
    }
    platform_purge();
    return OPEN_OK;
}

// Writes count bytes: count, or a write_port_result with fault filled.
int32_t write_bytes(const char *name, const void *buffer, int32_t count, uint32_t speed, port_io_watcher watcher,
                    port_fault &fault)
{
    if (name == nullptr) {
        set_port_fault(fault, WRITE_NO_NAME, last_system_error(), false, "write_port: Error: invalid param file port\n");
        return WRITE_NO_NAME;
    }
    if (buffer == nullptr) {
        set_port_fault(fault, WRITE_NO_BUFFER, last_system_error(), false, "write_port: Error: invalid param buf ptr\n");
        return WRITE_NO_BUFFER;
    }
    if (count <= 0) {
        set_port_fault(fault, WRITE_BAD_COUNT, last_system_error(), false,
                       "write_port: Error: invalid param len: %d\n", count);
        return WRITE_BAD_COUNT;
    }
    int32_t written = 0;
    const monotonic_time start = monotonic_clock::now();
    const bool ok = platform_write(buffer, count, &written);
    report_io(watcher, false, count, 0, written, start, standing_port_timeouts(speed));
    if (!ok) {
        set_port_fault(fault, WRITE_FAILED, last_system_error(), false,
                       "\a\aError: wrote %d of %d, got error on port %s: %s\n", written, count, name,
                       system_text().c_str());
        return WRITE_FAILED;
    }
    return count;
}

// Reads up to size bytes: the bytes received (0 on time-out), or the
// negative of a read_fault_code with a final fault filled.
int32_t read_bytes(const char *name, void *buffer, int32_t size, int32_t timeout_ms, uint32_t speed,
                   port_io_watcher watcher, port_fault &fault)
{
    if (name == nullptr) {
        set_port_fault(fault, READ_SETUP_FAULT, last_system_error(), true, "read_port: Error: invalid param port\n");
        return -READ_SETUP_FAULT;
    }
    if (buffer == nullptr) {
        set_port_fault(fault, READ_SETUP_FAULT, last_system_error(), true, "read_port: Error: invalid param buf ptr\n");
        return -READ_SETUP_FAULT;
    }
    if (size <= 0) {
        set_port_fault(fault, READ_SETUP_FAULT, last_system_error(), true,
                       "read_port: Error: invalid param size: %d\n", size);
        return -READ_SETUP_FAULT;
    }

    port_timeouts timeouts = standing_port_timeouts(speed);
    if (timeout_ms > 0)
        timeouts.read_constant = static_cast<uint32_t>(timeout_ms) + 10;
    if (!platform_set_timeouts(timeouts)) {
        set_port_fault(fault, READ_SETUP_FAULT, last_system_error(), true,
                       "\a\aError: could not set the comm timeouts for port %s: %s\n", name,
                       system_text().c_str());
        return -READ_SETUP_FAULT;
    }

    int32_t received = 0;
    const monotonic_time start = monotonic_clock::now();
    const bool ok = platform_read(buffer, size, &received);
    report_io(watcher, true, size, timeout_ms, received, start, timeouts);
    if (!ok) {
        set_port_fault(fault, READ_FAULT, last_system_error(), true,
                       "\a\aError: could not read on COM port %s: %s\n", name, system_text().c_str());
        return -READ_FAULT;
    }
    // The driver is asked to drop NUL bytes; some do not, so they are
    // dropped here as well before any caller sees them.
    return drop_nul_bytes(static_cast<unsigned char *>(buffer), received);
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
    port_fault fault;
    const int32_t code = set_up_line(name, speed, fault, &port_speed);
    if (code != PROP_OK)
        con_print("%s", fault.text.data());
    return code;
}

int32_t open_port(const char *name, int32_t speed)
{
    port_fault fault;
    const int32_t code = open_device(name, speed, fault, &port_speed);
    if (code != OPEN_OK)
        con_print("%s", fault.text.data());
    return code;
}

int32_t write_port(const char *name, const void *buffer, int32_t count)
{
    port_fault fault;
    const int32_t result = write_bytes(name, buffer, count, port_speed, io_watcher, fault);
    if (result < 0)
        con_print("%s", fault.text.data());
    return result;
}

int32_t read_port(const char *name, void *buffer, int32_t size, int32_t timeout_ms)
{
    port_fault fault;
    const int32_t result = read_bytes(name, buffer, size, timeout_ms, port_speed, io_watcher, fault);
    if (result < 0)
        fatal_error(fault.code, fault.text.data());
    return result;
}

void watch_port_io(port_io_watcher watcher)
{
    io_watcher = watcher;
}

void purge_port()
{
    platform_purge();
}

// ---- serial_port ----

std::optional<serial_port> serial_port::open(const char *name, int32_t speed, port_fault &fault)
{
    serial_port port;
    if (open_device(name, speed, fault, &port.speed_) != OPEN_OK)
        return std::nullopt;
    std::snprintf(port.name_.data(), port.name_.size(), "%s", name);
    std::snprintf(port.device_.data(), port.device_.size(), "%s", name);
    port.open_ = true;
    return port;
}

serial_port::serial_port(serial_port &&other) noexcept
    : name_(other.name_), device_(other.device_), speed_(other.speed_), open_(other.open_), failed_(other.failed_),
      final_fault_(other.final_fault_), watcher_(other.watcher_)
{
    other.open_ = false;
}

serial_port &serial_port::operator=(serial_port &&other) noexcept
{
    if (this != &other) {
        close();
        name_ = other.name_;
        device_ = other.device_;
        speed_ = other.speed_;
        open_ = other.open_;
        failed_ = other.failed_;
        final_fault_ = other.final_fault_;
        watcher_ = other.watcher_;
        other.open_ = false;
    }
    return *this;
}

serial_port::~serial_port()
{
    close();
}

int32_t serial_port::write(const void *buffer, int32_t count, port_fault &fault)
{
    if (failed_) {
        fault = final_fault_;
        return WRITE_FAILED;
    }
    return write_bytes(name_.data(), buffer, count, speed_, watcher_, fault);
}

int32_t serial_port::read(void *buffer, int32_t size, int32_t timeout_ms, port_fault &fault)
{
    if (failed_) {
        fault = final_fault_;
        return -fault.code;
    }
    const int32_t result = read_bytes(name_.data(), buffer, size, timeout_ms, speed_, watcher_, fault);
    if (result < 0) {
        failed_ = true;
        final_fault_ = fault;
    }
    return result;
}

void serial_port::purge()
{
    if (open_ && !failed_)
        platform_purge();
}

void serial_port::close()
{
    if (!open_)
        return;
    open_ = false;
    platform_close();
}
