// The POSIX port's release slots (port_release_posix.cpp), for the tty's
// own file: where the endings find a held port and what they undo.
//
//   slot = take_release_slot(fd)     the line's settings kept, fd published
//   raise_low_latency(fd, slot)      low latency asked, undone at the release
//   release_port_slot(slot)          settings back, mark, lock, close
#pragma once

#include <cstddef>

// Takes a free slot for fd: its line's settings are read into it, then
// the descriptor is published. -1 when every slot is held (never in this
// program, which holds one port at a time; the port then simply goes
// without the low-latency setting and the endings' release).
int take_release_slot(int fd);

// Asks the driver for low latency (a USB adapter then hands over received
// bytes at once instead of after its latency timer). A driver without the
// setting (a pseudo-terminal) or one that refuses it is left alone.
void raise_low_latency(int fd, size_t slot);

// Undoes the open of the slot's descriptor and closes it, unless an
// ending's release has taken it already.
void release_port_slot(size_t slot);
