// Looking at what the device answered, and quieting it before a dialogue.
//
//   reply_contains  whether a reply holds a text (replies are bytes that may
//                   hold NUL bytes and are not terminated)
//   drain_device    throws away what the device is still sending
//   take_up_prompt  reads the device's way back to its prompt
//   ECHO_FIRST_BYTE_MS  how long an echo may take to begin
#pragma once

#include <cstdint>

class serial_port;

// Whether the text occurs in the first count bytes of a reply.
bool reply_contains(const unsigned char *buffer, int32_t count, const char *text);

// Reads of up to DRAIN_READ_SIZE bytes, each with DRAIN_READ_MS, until one
// brings nothing, then purges what is left in the driver. A device that
// never stops (a GPS or a modem on the wrong port) is not waited for
// longer than DRAIN_LIMIT_MS: the dialogue then goes on as after a quiet
// line, and its reply checks report what they find. A failed system read
// ends the drain at once, without the purge: the port's final fault then
// tells the caller.
inline constexpr int32_t DRAIN_READ_SIZE = 40;
inline constexpr int32_t DRAIN_READ_MS = 100;
inline constexpr int32_t DRAIN_LIMIT_MS = 3000;
void drain_device(serial_port &port);

// Reads what the device sends on its way back to its prompt (after the
// serial test's end byte: a line end and the prompt) until the prompt has
// come, so that the next dialogue does not take it for its own reply:
// over a network it comes tens of milliseconds after the write. Its first
// byte is waited for ECHO_FIRST_BYTE_MS, a pause of DRAIN_READ_MS ends it
// as a quiet line does, and it never lasts beyond DRAIN_LIMIT_MS.
void take_up_prompt(serial_port &port);

// How long the first byte of the echo of a command line may take: a USB
// adapter may hold it back for its latency timer (16 ms), a busy device
// for longer still. The echo's own window starts at that byte, so that an
// echo that comes late is not read as the answer that follows it.
inline constexpr int32_t ECHO_FIRST_BYTE_MS = 500;
