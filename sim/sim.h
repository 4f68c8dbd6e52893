// The device emulator: shared link to the host and the hooks of its modes.
//
// brindlesim plays the device on the master side of a pseudo-terminal,
// or on a line it is given (--device) as at the end of a wire. The command
// interpreter (prompt "Brindl> ") hands over to the download receiver
// after "download\n" and to the firmware loader after "reset\n".
//
//   sim_read_byte, sim_read_until, sim_read_bytes, sim_wait_first_byte   what the host sends
//   sim_write, sim_write_late, sim_write_text, sim_echo  what the device sends
//   sim_flush_count, sim_sees_reopen, sim_ignore_until_reopen   the host's reopening of its port
//   sim_set_line_speed, sim_sleep_ms, sim_vanish          the device's own line and time
//   download_options, download_session                   the download receiver
//   loader_options, loader_session                       the firmware loader
#pragma once

#include "sim/sim_options.h"

#include <cstddef>
#include <cstdint>

// ---- The link (sim/link.cpp) ----

// One byte from the host, or -1 when nothing arrived within timeout_ms
// (negative timeout_ms: wait for ever) or the host reopened its port
// meanwhile, or -2 when the link is gone.
int sim_read_byte(int timeout_ms);

// Reads the bytes up to end_byte in one piece, each following the one
// before within gap_ms. Stores at most size bytes (without the end byte)
// and counts them all in *count. Returns end_byte, -1 when the gap ran
// out, -2 when the link is gone.
int sim_read_until(unsigned char *buffer, int size, int end_byte, int gap_ms, int *count);

// Reads count bytes in one piece, each following the one before within
// gap_ms. Returns the bytes read (fewer when the gap ran out), or -2 when
// the link is gone.
int sim_read_bytes(unsigned char *buffer, int count, int gap_ms);

// Sends bytes to the host: an answer, which in line-speed mode leaves
// after the reply latency.
void sim_write(const void *data, size_t size);
void sim_write_text(const char *text);

// Sends an answer late_ms later than sim_write would. The device goes on
// reading meanwhile; what it sends afterwards leaves behind it, in turn.
void sim_write_late(const void *data, size_t size, int late_ms);

// Sends back a byte as it arrives, without the reply latency.
void sim_echo(unsigned char byte);

// Number of times the host has discarded its input so far. The utility
// does so on every open of the port (and once more before the version
// request), so a rise tells that the host has (re)opened it. The link
// learns it from the pseudo-terminal's packet mode (TIOCPKT): a read of
// the master then reports TIOCPKT_FLUSHREAD when the slave's input is
// flushed. The count moves only while the link is being read
// (sim_read_byte), not during sim_sleep_ms.
unsigned sim_flush_count();

// The first byte from the host within wait_ms; -1 when none came in time
// or the host reopened its port meanwhile, -2 when the link is gone.
int sim_wait_first_byte(int wait_ms);

// Takes up and throws away whatever comes, without a word, until the host
// reopens its port, the link goes, or wait_ms have passed. On a line it
// was given, where no reopen can be seen, for the fixed silence the link
// was told (link_set_silence) instead.
void sim_ignore_until_reopen(int wait_ms);

// Whether the link sees the host reopen its port: it does on the
// emulator's own pseudo-terminal; on a line it was given (--device) only
// bytes travel, as on a wire, and sim_flush_count never moves.
bool sim_sees_reopen();

// On a line it was given: sends what is on its way at the present speed,
// then switches the device's end of the line to `speed`. Does nothing on
// the emulator's own pseudo-terminal, whose speed the host sets.
void sim_set_line_speed(uint32_t speed);

// Sleeps without reading.
void sim_sleep_ms(int ms);

// The device vanishes at once: the line goes with the process, and the
// host sees a hang-up.
[[noreturn]] void sim_vanish();

// ---- Modes ----
// Each mode takes its own command-line options (sim_options.h).
extern const sim_mode_options download_options;
// Runs after the interpreter has echoed "download\n"; returns to the
// interpreter when the transfer has ended (finished, failed or timed out).
void download_session();

extern const sim_mode_options loader_options;
// Runs after "reset\n"; the device is in its firmware loader until it
// returns to the interpreter. flushes_before: the host's flushes counted
// before the echo of "reset\n" (where the host's reopen can be seen, the
// next flush is that reopen).
void loader_session(unsigned flushes_before);
