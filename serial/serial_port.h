// The serial port layer: one open port at a time, 8N1, no flow control,
// received NUL bytes dropped, reads bounded by a total time-out.
// The system calls live in one platform file (port_posix.cpp, port_win32.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

// The port in use: "COM%d" with 1..20, or on POSIX the path of a device.
inline constexpr size_t PORT_NAME_SIZE = 256;
extern char port_name[PORT_NAME_SIZE];

// Results of open_port.
enum open_port_result : int32_t {
    OPEN_OK = 0,
    OPEN_NO_NAME = -1,
    OPEN_FAILED = -2,       // the device cannot be opened (absent, in use, not allowed)
    OPEN_SETUP_FAILED = -3, // set_comm_prop failed
    OPEN_TIMEOUTS_FAILED = -14,
};

// Opens the named port exclusively at speed and sets it up. One of the
// results above, after a message.
int32_t open_port(const char *name, int32_t speed);

// Results of set_comm_prop. From PROP_NO_RECORD on the port is closed.
enum comm_prop_result : int32_t {
    PROP_OK = 0,
    PROP_NO_NAME = -1,
    PROP_BAD_SPEED = -2,       // not in the line speed table
    PROP_NO_RECORD = -3,       // no capability record for the first pass
    PROP_QUERY_FAILED = -4,    // the first capability query failed
    PROP_NO_RECORD_AGAIN = -5, // ... for the second pass
    PROP_QUERY_FAILED_AGAIN = -6,
    PROP_NO_PARAMS = -7, // parity, speed, data bits, stop bits not settable
    PROP_NO_8_BITS = -9,
    PROP_NO_STOP_PARITY = -10, // one stop bit and no parity not settable
    PROP_NO_TIMEOUTS = -11,    // total and interval time-outs not offered
    PROP_GET_STATE_FAILED = -12,
    PROP_SET_STATE_FAILED = -13,
};

// Checks the driver's capabilities and sets the line. One of the results
// above, after a message.
int32_t set_comm_prop(const char *name, int32_t speed);

// Writes the whole buffer and returns when it has left the host, so that a
// reply window opened after it starts when the device can have the bytes:
// on Windows when the synchronous WriteFile has completed (the driver has
// sent them); on POSIX when the driver's output queue has drained and at
// least the bytes' time on the wire (count x 10 bits at the line's speed)
// has passed since the write began, also on a pseudo-terminal. All of this
// within the standing write time-out, count x (20000 / speed, at least 1)
// + 10 ms; a write or drain that runs past it fails. Returns count, or one
// of these after a message:
enum write_port_result : int32_t {
    WRITE_NO_NAME = -1,
    WRITE_NO_BUFFER = -2,
    WRITE_BAD_COUNT = -1, // a count of 0 or less
    WRITE_FAILED = -3,
};
int32_t write_port(const char *name, const void *buffer, int32_t count);

// Reads up to size bytes, waiting at most size * (10000 / speed) +
// timeout_ms + 10 ms; returns the bytes received (0 on time-out). A failure
// of the system read ends the program.
int32_t read_port(const char *name, void *buffer, int32_t size, int32_t timeout_ms);

// What one write or read of the port did, for measurements: its size (or
// count) and time-out, the bytes it moved, how long it took, and the total
// time the layer allowed it.
struct port_io_report {
    bool is_read;
    int32_t size;
    int32_t timeout_ms;
    int32_t moved;
    int64_t elapsed_us;
    uint64_t allowed_ms;
};
using port_io_watcher = void (*)(const port_io_report &report);

// Has every later write and read reported to the watcher (null: none, the
// default). The layer behaves the same either way.
void watch_port_io(port_io_watcher watcher);

// Discards pending input and output.
void purge_port();

// Closes the open port, if any.
void close_port();

// Has the program's endings release a port that is still open (its
// exclusive use, its lock, the driver settings made for it): exit and the
// end of the input, and the signals that end the program, which then end
// it as before. Called once at start-up.
void release_port_at_endings();

// Whether a port is open.
bool port_is_open();

// The system's text for the last error.
const char *system_error_text();

// Writes message and the codes to standard error; unless code is 0,
// closes the port, waits 5 s and aborts.
void fatal_error(int32_t code, const char *message);
