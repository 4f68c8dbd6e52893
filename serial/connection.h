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
