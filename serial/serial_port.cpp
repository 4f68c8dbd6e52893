// The serial port layer: argument checks, time-outs and the messages of
// its failures, over the platform's handle (port_platform.h).
#include "serial/serial_port.h"

#include "common/baud_table.h"
#include "common/deadline.h"
#include "common/printable_name.h"
#include "common/wire_trace.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A message as a trace line shows it: without its BEL characters and
// its line end.
const char *trace_text(const char *text)
{
    while (*text == '\a')
        ++text;
    return text;
}

// The length of a message without its line end.
int trimmed_length(const char *text)
{
    int length = static_cast<int>(std::strlen(text));
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r'))
        --length;
    return length;
}

double elapsed_ms(monotonic_time start)
{
    return std::chrono::duration<double, std::milli>(monotonic_clock::now() - start).count();
}

void trace_read(const port_transport &port, const void *buffer, int32_t size, int32_t received, bool ok,
                monotonic_time start, uint64_t allowed_ms)
{
    const double took = elapsed_ms(start);
    if (!ok) {
        std::array<char, 1024> reason{};
        port.error_text(reason.data(), reason.size());
        trace_bytes(static_cast<const unsigned char *>(buffer), static_cast<size_t>(received),
                    "read up to %d within %llu ms failed after %.1f ms (%s), %d before", size,
                    static_cast<unsigned long long>(allowed_ms), took, reason.data(), received);
    } else if (received == 0) {
        trace_event("read up to %d within %llu ms: timed out after %.1f ms", size,
                    static_cast<unsigned long long>(allowed_ms), took);
    } else {
        trace_bytes(static_cast<const unsigned char *>(buffer), static_cast<size_t>(received),
                    "read up to %d within %llu ms: %d after %.1f ms", size, static_cast<unsigned long long>(allowed_ms),
                    received, took);
    }
}

void report_io(port_io_watcher watcher, bool is_read, int32_t size, int32_t timeout_ms, int32_t moved,
               monotonic_time start, const port_timeouts &timeouts)
{
    if (watcher == nullptr)
        return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(monotonic_clock::now() - start);
    watcher(port_io_report{is_read, size, timeout_ms, moved, elapsed.count(),
                           is_read ? read_total_ms(timeouts, size) : write_total_ms(timeouts, size)});
}

// Sets up the line of an open port, its time-outs, and drops what input
// is pending: OPEN_OK, or an open_port_result with fault filled and the
// port closed.
int32_t set_up_device(port_transport &port, const char *name, int32_t speed, port_fault &fault, uint32_t *line_speed)
{
    if (set_up_line(port, name, speed, fault, line_speed) != PROP_OK) {
        // The message is the line's; the result says the open failed.
        fault.code = OPEN_SETUP_FAILED;
        port.close();
        return OPEN_SETUP_FAILED;
    }
    if (!port.set_timeouts(standing_port_timeouts(*line_speed))) {
        return close_with_system_fault(fault, OPEN_TIMEOUTS_FAILED, port,
                                       "\a\aError: could not set the comm timeouts for port ", name);
    }
    port.purge();
    return OPEN_OK;
}

// Opens the named port and sets it up: OPEN_OK with the line's speed in
// *line_speed, or an open_port_result with fault filled and nothing open.
int32_t open_device(port_transport &port, const port_target &target, int32_t speed, port_fault &fault,
                    uint32_t *line_speed)
{
    const char *name = target.name.data();
    if (!port.open(target)) {
        set_system_fault(fault, OPEN_FAILED, false, port, "\a\aError: cannot open COM port ", name);
        return OPEN_FAILED;
    }
    return set_up_device(port, name, speed, fault, line_speed);
}

// Writes count bytes: count, or a write_port_result with fault filled.
int32_t write_bytes(port_transport &port, const char *name, const void *buffer, int32_t count, uint32_t speed,
                    port_io_watcher watcher, port_fault &fault)
{
    // The name is the port object's own, never null: of the layer's
    // argument checks only those of the caller's arguments remain.
    if (buffer == nullptr) {
        set_port_fault(fault, WRITE_NO_BUFFER, port.last_error(), false, "write_port: Error: invalid param buf ptr\n");
        return WRITE_NO_BUFFER;
    }
    if (count <= 0) {
        set_port_fault(fault, WRITE_BAD_COUNT, port.last_error(), false, "write_port: Error: invalid param len: %d\n",
                       count);
        return WRITE_BAD_COUNT;
    }
    // Recorded before the wait for the wire: an ending in that wait, even
    // one no handler sees, leaves the bytes the device may have in the record.
    if (trace_on())
        trace_bytes(static_cast<const unsigned char *>(buffer), static_cast<size_t>(count), "write %d", count);
    int32_t written = 0;
    const monotonic_time start = monotonic_clock::now();
    const bool ok = port.write(buffer, count, &written);
    report_io(watcher, false, count, 0, written, start, standing_port_timeouts(speed));
    const double took = trace_on() ? elapsed_ms(start) : 0.0;
    if (ok) {
        trace_event("wrote %d in %.1f ms", count, took);
    } else {
        std::array<char, 1024> reason{};
        port.error_text(reason.data(), reason.size());
        trace_event("write %d failed after %.1f ms, %d written (%s)", count, took, written, reason.data());
        set_port_fault(fault, WRITE_FAILED, port.last_error(), false,
                       "\a\aError: wrote %d of %d, got error on port %s: %s\n", written, count, name, reason.data());
        return WRITE_FAILED;
    }
    return count;
}

// Reads up to size bytes: the bytes received (0 on time-out), or the
// negative of a read_fault_code with a final fault filled.
int32_t read_bytes(port_transport &port, const char *name, void *buffer, int32_t size, int32_t timeout_ms,
                   uint32_t speed, port_io_watcher watcher, port_fault &fault)
{
    if (buffer == nullptr) {
        set_port_fault(fault, READ_SETUP_FAULT, port.last_error(), true, "read_port: Error: invalid param buf ptr\n");
        return -READ_SETUP_FAULT;
    }
    if (size <= 0) {
        set_port_fault(fault, READ_SETUP_FAULT, port.last_error(), true, "read_port: Error: invalid param size: %d\n",
                       size);
        return -READ_SETUP_FAULT;
    }

    port_timeouts timeouts = standing_port_timeouts(speed);
    if (timeout_ms > 0)
        timeouts.read_constant = static_cast<uint32_t>(timeout_ms) + 10;
    if (!port.set_timeouts(timeouts)) {
        set_system_fault(fault, READ_SETUP_FAULT, true, port, "\a\aError: could not set the comm timeouts for port ",
                         name);
        return -READ_SETUP_FAULT;
    }

    int32_t received = 0;
    const monotonic_time start = monotonic_clock::now();
    const bool ok = port.read(buffer, size, &received);
    report_io(watcher, true, size, timeout_ms, received, start, timeouts);
    if (trace_on())
        trace_read(port, buffer, size, received, ok, start, read_total_ms(timeouts, size));
    if (!ok) {
        set_system_fault(fault, READ_FAULT, true, port, "\a\aError: could not read on COM port ", name);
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

void set_system_fault(port_fault &fault, int32_t code, bool final, const port_transport &port, const char *words,
                      const char *name)
{
    std::array<char, 1024> reason{};
    port.error_text(reason.data(), reason.size());
    set_port_fault(fault, code, port.last_error(), final, "%s%s: %s\n", words, name, reason.data());
}

int32_t close_with_system_fault(port_fault &fault, int32_t code, port_transport &port, const char *words,
                                const char *name)
{
    set_system_fault(fault, code, false, port, words, name);
    port.close();
    return code;
}

int32_t set_up_line(port_transport &port, const char *name, int32_t speed, port_fault &fault, uint32_t *line_speed)
{
    if (name == nullptr) {
        set_port_fault(fault, PROP_NO_NAME, port.last_error(), false, "set_comm_prop: Error: port null argument\n");
        return PROP_NO_NAME;
    }
    const baud_entry *row = get_baud(speed);
    if (row == nullptr) {
        set_port_fault(fault, PROP_BAD_SPEED, port.last_error(), false, "\a\aError: Invalid baud rate %ld\n",
                       static_cast<long>(speed));
        return PROP_BAD_SPEED;
    }
    const int32_t result = port.set_line(name, row->rate, fault);
    if (result == PROP_OK)
        *line_speed = static_cast<uint32_t>(row->rate);
    return result;
}

void release_port_at_endings()
{
    platform_release_at_endings();
}

// ---- serial_port ----

std::optional<serial_port> serial_port::open(const char *name, int32_t speed, port_fault &fault)
{
    serial_port port;
    if (name == nullptr) {
        set_port_fault(fault, OPEN_NO_NAME, 0, false, "open_port: Error: port null argument\n");
        return std::nullopt;
    }
    const port_target target = resolve_port_name(name);
    if (target.kind != port_kind::tty)
        port.port_.emplace<network_port>();
    if (open_device(port.transport(), target, speed, fault, &port.speed_) != OPEN_OK) {
        trace_event("open %s (%s) at %ld: %.*s", shown_name(name).c_str(), shown_name(target.device.data()).c_str(),
                    static_cast<long>(speed), trimmed_length(trace_text(fault.text.data())),
                    trace_text(fault.text.data()));
        return std::nullopt;
    }
    if (trace_on())
        trace_event("open %s (%s) at %ld: 8N1, no flow control", shown_name(name).c_str(),
                    shown_name(target.device.data()).c_str(), static_cast<long>(speed));
    std::snprintf(port.name_.data(), port.name_.size(), "%s", name);
    return port;
}

bool serial_port::reopen(int32_t speed, port_fault &fault)
{
    port_transport &port = transport();
    failed_ = false;
    const bool kept = port.keeps_open_across_speeds() && port.is_open();
    if (!kept)
        port.close();
    const bool ok = kept ? set_up_device(port, name_.data(), speed, fault, &speed_) == OPEN_OK
                         : open_device(port, resolve_port_name(name_.data()), speed, fault, &speed_) == OPEN_OK;
    if (ok)
        trace_event("%s %s at %ld: 8N1, no flow control", kept ? "set up again" : "open again", name_.data(),
                    static_cast<long>(speed));
    else
        trace_event("%s %s at %ld: %.*s", kept ? "set up again" : "open again", name_.data(), static_cast<long>(speed),
                    trimmed_length(trace_text(fault.text.data())), trace_text(fault.text.data()));
    return ok;
}

int32_t serial_port::write(const void *buffer, int32_t count, port_fault &fault)
{
    if (failed_) {
        fault = final_fault_;
        return WRITE_FAILED;
    }
    return write_bytes(transport(), name_.data(), buffer, count, speed_, watcher_, fault);
}

int32_t serial_port::read(void *buffer, int32_t size, int32_t timeout_ms, port_fault &fault)
{
    if (failed_) {
        fault = final_fault_;
        return -fault.code;
    }
    const bool opening = transport().still_opening();
    const int32_t result = read_bytes(transport(), name_.data(), buffer, size, timeout_ms, speed_, watcher_, fault);
    if (result < 0 && opening) {
        // A network server that closes the connection before the first
        // answer (it serves another client, its device cannot be opened)
        // never let the port open: a failed open, not a lost device.
        set_system_fault(fault, OPEN_FAILED, false, transport(), "\a\aError: cannot open COM port ", name_.data());
        transport().close();
    }
    if (result < 0) {
        failed_ = true;
        final_fault_ = fault;
    }
    return result;
}

void serial_port::purge()
{
    if (!failed_ && transport().is_open()) {
        transport().purge();
        trace_event("purge %s: pending input dropped", name_.data());
    }
}

serial_port::~serial_port()
{
    close();
}

void serial_port::close()
{
    if (transport().is_open())
        trace_event("close %s", name_.data());
    transport().close();
}
