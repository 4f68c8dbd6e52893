// The platform's part of the serial port layer: the system calls behind
// serial_port.cpp. Exactly one implementation is linked (port_posix.cpp,
// port_win32.cpp). Every function that fails records the system's error
// code, which platform_last_error and platform_error_text report.
#pragma once

#include <cstddef>
#include <cstdint>

// The driver's capability words, with the meaning of their bits.
struct port_capabilities {
    uint32_t settable_params;       // PORT_SP_* bits
    uint16_t settable_data;         // PORT_DATABITS_* bits
    uint16_t settable_stop_parity;  // PORT_STOPBITS_* and PORT_PARITY_* bits
    uint32_t provider_capabilities; // PORT_PCF_* bits
};

inline constexpr uint32_t PORT_SP_PARITY = 0x0001;
inline constexpr uint32_t PORT_SP_BAUD = 0x0002;
inline constexpr uint32_t PORT_SP_DATABITS = 0x0004;
inline constexpr uint32_t PORT_SP_STOPBITS = 0x0008;
inline constexpr uint32_t PORT_SP_HANDSHAKING = 0x0010;
inline constexpr uint32_t PORT_SP_PARITY_CHECK = 0x0020;
inline constexpr uint32_t PORT_SP_RLSD = 0x0040;

inline constexpr uint16_t PORT_DATABITS_5 = 0x0001;
inline constexpr uint16_t PORT_DATABITS_6 = 0x0002;
inline constexpr uint16_t PORT_DATABITS_7 = 0x0004;
inline constexpr uint16_t PORT_DATABITS_8 = 0x0008;

inline constexpr uint16_t PORT_STOPBITS_10 = 0x0001;
inline constexpr uint16_t PORT_STOPBITS_15 = 0x0002;
inline constexpr uint16_t PORT_STOPBITS_20 = 0x0004;
inline constexpr uint16_t PORT_PARITY_NONE = 0x0100;
inline constexpr uint16_t PORT_PARITY_ODD = 0x0200;
inline constexpr uint16_t PORT_PARITY_EVEN = 0x0400;
inline constexpr uint16_t PORT_PARITY_MARK = 0x0800;
inline constexpr uint16_t PORT_PARITY_SPACE = 0x1000;

inline constexpr uint32_t PORT_PCF_DTRDSR = 0x0001;
inline constexpr uint32_t PORT_PCF_RTSCTS = 0x0002;
inline constexpr uint32_t PORT_PCF_RLSD = 0x0004;
inline constexpr uint32_t PORT_PCF_PARITY_CHECK = 0x0008;
inline constexpr uint32_t PORT_PCF_XONXOFF = 0x0010;
inline constexpr uint32_t PORT_PCF_SETXCHAR = 0x0020;
inline constexpr uint32_t PORT_PCF_TOTALTIMEOUTS = 0x0040;
inline constexpr uint32_t PORT_PCF_INTTIMEOUTS = 0x0080;

// The time-outs of the port, all in milliseconds. A read of n bytes ends
// after n * read_multiplier + read_constant ms, or earlier when n bytes
// (not counting dropped NUL bytes) have arrived; a write of n bytes may
// take n * write_multiplier + write_constant ms.
struct port_timeouts {
    uint32_t read_interval;
    uint32_t read_multiplier;
    uint32_t read_constant;
    uint32_t write_multiplier;
    uint32_t write_constant;
};

// Result of a capability query pass.
enum class capability_result {
    ok,
    no_record,
    query_failed
};

// Opens the device that the port name ("COMn") stands for, for exclusive
// use by this process. false on failure.
bool platform_open(const char *name);

// Closes the open device, if any, after undoing what the open set on it
// (exclusive use, lock, driver settings).
void platform_close();

// From now on, the program's endings that close no port themselves (exit,
// the signals that end it by default) release a port still open as
// platform_close does; a signal then ends the program as before.
void platform_release_at_endings();
bool platform_is_open();

// First pass of the capability query: the size of the record the driver
// wants. Second pass: the capability words, read with a record of that
// size. no_record when the record cannot be provided.
capability_result platform_capability_size(uint32_t *size);
capability_result platform_capabilities(uint32_t size, port_capabilities *caps);

// Reads the line settings of the open device; then writes them back with
// the given speed, 8 data bits, no parity, one stop bit, raw, no flow
// control, DTR and RTS held off.
bool platform_get_state();
bool platform_set_state(int32_t speed);

// Installs the time-outs used by the next reads and writes.
bool platform_set_timeouts(const port_timeouts &timeouts);

// Writes count bytes; *written receives how many went out.
bool platform_write(const void *buffer, int32_t count, int32_t *written);

// Reads up to size bytes within the installed time-outs. Received NUL
// bytes are dropped and not counted (drop_nul_bytes). false when the
// system read fails or the device has gone.
bool platform_read(void *buffer, int32_t size, int32_t *received);

// Discards pending input (and output that the device can still lose).
void platform_purge();

// The last system error code and its text, one line without a line end.
int32_t platform_last_error();
void platform_error_text(char *buffer, size_t size);

#ifndef _WIN32
// Where the device path of a port name came from.
enum class port_path_source {
    default_path, // "COMn" as /dev/ttyS<n-1>
    mapped_path,  // "COMn" as the variable BRINDLE_COMn gives it
    given_path,   // the name is the path itself
    empty_variable, // "COMn" with BRINDLE_COMn set but empty: refused
};

// The hint that follows the system's text for `error` on the port `name`
// standing for the device `path`: what to do about it, one line.
void port_error_hint(int error, const char *name, const char *path, port_path_source source, char *buffer, size_t size);
#endif

// Ends the process abnormally, without leaving a core file or a crash
// report behind: the operator has been told what happened.
[[noreturn]] void platform_abort();

// Sleeps for the given milliseconds.
void platform_sleep_ms(uint32_t ms);

// ---- Shared helpers (serial_port.cpp) ----

// Removes the 0x00 bytes from the first count bytes of buffer, moving the
// rest together; returns the count left.
int32_t drop_nul_bytes(unsigned char *buffer, int32_t count);

// The time-outs that stand while the port is open at the given speed:
// reads 10000 / speed ms a byte, writes twice that (at least 1 ms a byte)
// plus 10 ms.
port_timeouts standing_port_timeouts(uint32_t speed);

// Total time of a read of size bytes under the given time-outs, in ms.
uint64_t read_total_ms(const port_timeouts &timeouts, int32_t size);

// Total time of a write of count bytes under the given time-outs, in ms.
uint64_t write_total_ms(const port_timeouts &timeouts, int32_t count);
