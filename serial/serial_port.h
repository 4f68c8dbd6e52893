// The serial port layer: one open port at a time, 8N1, no flow control,
// received NUL bytes dropped, reads bounded by a total time-out.
// The system calls live in one platform file (port_posix.cpp, port_win32.cpp).
#pragma once

#include <cstdint>

// "COM%d", 1..20.
extern char port_name[8];

// Opens the named port exclusively at speed and sets it up. 0 or a
// negative code after a message.
int32_t open_port(const char *name, int32_t speed);

// Checks the driver's capabilities and sets the line. 0 or a negative code.
int32_t set_comm_prop(const char *name, int32_t speed);

// Writes the whole buffer and returns when it has left the host, so that a
// reply window opened after it starts when the device can have the bytes:
// on Windows when the synchronous WriteFile has completed (the driver has
// sent them); on POSIX when the driver's output queue has drained and at
// least the bytes' time on the wire (count x 10 bits at the line's speed)
// has passed since the write began, also on a pseudo-terminal. All of this
// within the standing write time-out, count x (20000 / speed, at least 1)
// + 10 ms; a write or drain that runs past it fails. Returns count, or a
// negative code after a message.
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

// Whether a port is open.
bool port_is_open();

// The system's text for the last error.
const char *system_error_text();

// Writes message and the codes to standard error; unless code is 0, waits
// 5 s and aborts.
void fatal_error(int32_t code, const char *message);
