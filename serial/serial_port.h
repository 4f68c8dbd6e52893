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

// Writes the whole buffer; returns count, or a negative code after a message.
int32_t write_port(const char *name, const void *buffer, int32_t count);

// Reads up to size bytes, waiting at most size * (10000 / speed) +
// timeout_ms + 10 ms; returns the bytes received (0 on time-out). A failure
// of the system read ends the program.
int32_t read_port(const char *name, void *buffer, int32_t size, int32_t timeout_ms);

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
