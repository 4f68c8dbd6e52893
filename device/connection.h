// The connection to the device.
#pragma once

#include <cstdint>

extern int32_t connected;
extern unsigned char reply_buffer[1024];

// How connect_device connects: afresh, with the version dialogue, or
// again after the device was told to change its host speed, checking
// that its prompt answers at the new speed.
enum class connect_mode : int32_t {
    fresh = 0,
    speed_change = 1
};

// Results of connect_device (the device connection counts upwards).
enum connect_result : int32_t {
    CONNECT_OK = 0,
    CONNECT_ALREADY = 1,        // a fresh connect while connected
    CONNECT_OPEN_FAILED = 2,    // the port could not be opened
    CONNECT_NO_PRODUCT = 3,     // version request not written, or no product name in the reply
    CONNECT_BAD_VERSION = 4,    // no version after the product name, or one below the minimum
    CONNECT_WAKE_UP_FAILED = 7, // the wake-up line could not be written
    CONNECT_NO_PROMPT = 8,      // no prompt at the new speed
};

// Connects at speed in the given mode, with the port named in port_name.
// Returns one of the results above after its messages.
int32_t connect_device(int32_t speed, connect_mode mode);

// Closes the port and clears connected.
void disconnect_device();
