// The connection to the device.
#pragma once

#include <cstdint>

extern int32_t connected;
extern unsigned char reply_buffer[1024];

// mode 0: fresh connect with the version dialogue; non-zero: reconnect
// after a change of speed. 0 on success, else the result code.
int32_t connect_device(int32_t speed, int32_t mode);

// Closes the port and clears connected.
void disconnect_device();

// Whether the text occurs in the first count bytes of a device reply
// (which may hold NUL bytes and is not terminated).
bool reply_contains(const unsigned char *buffer, int32_t count, const char *text);
