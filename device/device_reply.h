// Looking at what the device answered: its replies are bytes that may hold
// NUL bytes and are not terminated.
#pragma once

#include <cstdint>

// Whether the text occurs in the first count bytes of a reply.
bool reply_contains(const unsigned char *buffer, int32_t count, const char *text);

// Throws away what the device is sending: reads of up to size bytes, each
// with DRAIN_READ_MS, until one brings nothing, then purges what is left in
// the driver. A device that never stops (a GPS or a modem on the wrong
// port) is not waited for longer than DRAIN_LIMIT_MS: the dialogue then
// goes on as after a quiet line, and its reply checks report what they
// find.
inline constexpr int32_t DRAIN_READ_MS = 100;
inline constexpr int32_t DRAIN_LIMIT_MS = 3000;
void drain_device(unsigned char *buffer, int32_t size);
class serial_port;
void drain_device(serial_port &port);

// Shows a reply that was not what was expected: "Got: length n (0x..):"
// and the bytes, with a column header every ten lines.
void dump_reply(const unsigned char *buffer, int32_t count);
