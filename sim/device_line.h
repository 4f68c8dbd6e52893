// A line the emulator was given (--device): a serial device or the slave
// side of a pseudo-terminal, set up as the device's own end of a wire.
//
//   device_line_open(path, speed)        locked, raw, at the device's speed
//   device_line_set_speed(fd, speed)     the speed its dialogue switches to
//   device_line_queued(fd)               what the driver still holds to send
//   device_line_drain(fd)                what is queued leaves first
//   device_line_release()                the driver's settings put back at the end
#pragma once

#include <cstdint>

// Opens the line for the device: locked against a second cooperating
// opener, raw, 8 data bits, no parity, one stop bit, no flow control, modem
// lines ignored, a break ignored, at `speed`, both queues emptied, and a
// USB adapter's receive latency at its lowest (see device_line_release). Returns
// the descriptor (non-blocking), or -1 after a message on stderr.
int device_line_open(const char *path, uint32_t speed);

// Sets the line's speed in both directions; false when the driver refuses.
bool device_line_set_speed(int fd, uint32_t speed);

// The bytes the driver's output queue holds; 0 when it cannot tell.
int device_line_queued(int fd);

// Waits until the driver's output queue has drained.
void device_line_drain(int fd);

// Puts back what device_line_open changed in the driver beyond the line's
// settings (the adapter's latency), which outlives the program otherwise.
void device_line_release();
