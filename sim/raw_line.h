// A terminal line made raw for the device: 8 data bits, no parity, one
// stop bit, no flow control, modem lines ignored, a break dropped rather
// than read as a 0x00 byte, each read returning as soon as a byte is there.
//
//   raw_line_set  once on open, and again for each change of speed
#pragma once

#include <cstdint>

// At `speed` in both directions; with speed 0 the line keeps the speed
// and the other control bits it has (the emulator's own pseudo-terminal,
// whose speed the host sets). False, with errno set, when the driver
// refuses.
bool raw_line_set(int fd, uint32_t speed);
