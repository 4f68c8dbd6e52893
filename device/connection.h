// The connection to the device: the port opened into the session with the
// version dialogue (the speed change, device/speed_change.h, opens it again
// at a new speed).
//
//   connect_result, connect_report  how a connect ended, what it found
//   connect_device     opens the named port and asks the device its version
//   ask_version        the version dialogue on a port already open
//   disconnect_device  closes the port
//
// These print nothing: a connect returns a connect_result and fills a
// connect_report with what its messages show. The dialogue never lets the
// port go, whatever it found: its holder decides (a failed system read,
// CONNECT_PORT_FAILED, brings the port's final fault in the report).
#pragma once

#include "common/device_timing.h"
#include "serial/port_fault.h"
#include "serial/serial_port.h"

#include <array>
#include <cstdint>
#include <optional>

// The oldest firmware the utility works with.
inline constexpr int32_t MINIMUM_VERSION_MAJOR = 2;
inline constexpr int32_t MINIMUM_VERSION_MINOR = 83;

// The values of the results that were there before the dialogues reported
// as values are kept; each result has its own value.
enum connect_result : int32_t {
    CONNECT_OK = 0,
    CONNECT_ALREADY = 1,             // a fresh connect while a port is held
    CONNECT_OPEN_FAILED = 2,         // the port could not be opened (fault)
    CONNECT_NO_PRODUCT = 3,          // no product name in the version reply (reply)
    CONNECT_BAD_VERSION = 4,         // a version below the minimum (major, minor)
    CONNECT_REQUEST_NOT_WRITTEN = 5, // the version request could not be written (fault)
    CONNECT_NO_VERSION = 6,          // no version after the product name
    CONNECT_WAKE_UP_FAILED = 7,      // after a speed change: the wake-up line feed not written (fault)
    CONNECT_NO_PROMPT = 8,           // after a speed change: no prompt at the new speed
    CONNECT_PORT_FAILED = 9,         // a failed system read: the port's final fault
};

// What a connect's messages show besides its result.
struct connect_report {
    port_fault fault{};      // the port's failure, for the results that name one
    int32_t reply_count = 0; // the version reply as it was checked
    std::array<unsigned char, 1024> reply{};
    int32_t major = 0; // the version found (a one-digit minor in tenths)
    int32_t minor = 0;
};

// The minimum's minor number as versions are compared.
int32_t minimum_version_minor();

// Opens the port (named as the operator gave it) at speed into the empty
// slot and asks its version (ask_version). A port already held gives
// CONNECT_ALREADY and stays as it is; an open that fails leaves the slot
// empty; after that the port stays in the slot whatever the dialogue found.
connect_result connect_device(std::optional<serial_port> &port, const device_timing &timing, const char *name,
                              int32_t speed, connect_report &report);

// Throws away what the device was sending and checks its version reply.
// CONNECT_OPEN_FAILED when a network server closed before the first
// answer (the port is closed then, its fault in the report).
connect_result ask_version(serial_port &port, const device_timing &timing, connect_report &report);

// Closes the held port, if any.
void disconnect_device(std::optional<serial_port> &port);
