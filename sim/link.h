// Setting up the emulator's link: the pseudo-terminal pair and the link
// options. The device side of the link is in sim.h.
//
//   link_set_silence, link_record, link_set_nul_bytes, link_set_muted,
//   link_set_line_speed_mode             the options
//   link_open() or link_open_device(path, speed)   the line the device plays on
//   link_block_stop_signals()            stop signals only inside the link's waits
//   link_host_line_speed()               the speed the host set
//   link_request_stop()                  from the stop signal's handler
//   link_release()                       at every end of the run
#pragma once

#include <cstdint>

// Opens the pseudo-terminal pair. The device plays the master side in
// packet mode; a slave descriptor of its own stays open for the whole run
// so that the host's close and reopen never hang the line up. The slave
// starts raw, so nothing the device sends is echoed back to it. Returns
// the slave's path, or null after a message on stderr.
const char *link_open();

// Plays the device on an existing line instead (a serial device, a
// pseudo-terminal's slave), set up at `speed` as the device's end of a
// wire. False after a message on stderr.
bool link_open_device(const char *path, uint32_t speed);

// On a line given to link_open_device: how long a device fallen silent
// stays so, since the host's reopening of its port cannot be seen there.
void link_set_silence(int ms);

// Puts back what the link changed in a line it was given beyond its
// settings, and removes the line's name (link_name.h); done at every end
// of the run, the device's vanishing included.
void link_release();

// Writes every byte received from the host to this file as it arrives.
bool link_record(const char *path);

// Precedes every byte the device sends with a 0x00 byte.
void link_set_nul_bytes(bool on);

// Drops every byte the device would send, whichever part of it sends:
// a device switched off, or on another port, that still takes in bytes.
void link_set_muted(bool on);

// Line-speed mode: the link takes and delivers bytes no faster than the
// line speed the host has set, and the device's bytes reach the host no
// earlier than latency_us after the device decided to send them plus
// their time on the wire.
void link_set_line_speed_mode(bool on, uint32_t latency_us);

// The line speed the host has set on the slave, bits per second (0 when
// unknown); on a line given to link_open_device, the device's own.
uint32_t link_host_line_speed();

// Blocks the signals that ask for a stop (SIGTERM, SIGINT, SIGHUP)
// outside the link's waits, which let them in.
void link_block_stop_signals();

// Asks the link to end the run: the next read or sleep takes up what the
// host has already sent (so the record is complete) and exits.
void link_request_stop();
