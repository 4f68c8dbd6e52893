// The older connection state, for the download and the firmware update
// until they take the session's port: nothing else may use it, and it goes
// with their conversion. Connect, baud, disconnect and serialtest neither
// set nor read it.
#pragma once

#include <cstdint>

extern int32_t connected;
extern unsigned char reply_buffer[1024];

// Closes the older interface's port and clears connected.
void disconnect_device();

// drain_device over the older interface's port, into the caller's buffer.
void drain_device(unsigned char *buffer, int32_t size);
