// Looking at what the device answered, and quieting it before a dialogue.
//
//   reply_contains  whether a reply holds a text (replies are bytes that may
//                   hold NUL bytes and are not terminated)
//   drain_device    throws away what the device is still sending
//   take_up_prompt  reads the device's way back to its prompt
#pragma once

#include "common/device_timing.h"

#include <cstdint>

class serial_port;

// Whether the text occurs in the first count bytes of a reply.
bool reply_contains(const unsigned char *buffer, int32_t count, const char *text);

// Reads of up to DRAIN_READ_SIZE bytes, each with the timing's
// drain_read_ms, until one brings nothing, then purges what is left in the
// driver. A device that never stops (a GPS or a modem on the wrong port)
// is not waited for longer than drain_limit_ms: the dialogue then goes on
// as after a quiet line, and its reply checks report what they find. A
// failed system read ends the drain at once, without the purge: the port's
// final fault then tells the caller.
inline constexpr int32_t DRAIN_READ_SIZE = 40;
void drain_device(serial_port &port, const device_timing &timing);

// Reads what the device sends on its way back to its prompt (after the
// serial test's end byte: a line end and the prompt) until the prompt has
// come, so that the next dialogue does not take it for its own reply:
// over a network it comes tens of milliseconds after the write. Its first
// byte is waited for the timing's echo_first_byte_ms, a pause of
// drain_read_ms ends it as a quiet line does, and it never lasts beyond
// drain_limit_ms.
void take_up_prompt(serial_port &port, const device_timing &timing);
