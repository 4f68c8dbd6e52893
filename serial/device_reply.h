// Looking at what the device answered: its replies are bytes that may hold
// NUL bytes and are not terminated.
#pragma once

#include <cstdint>

// Whether the text occurs in the first count bytes of a reply.
bool reply_contains(const unsigned char *buffer, int32_t count, const char *text);

// Shows a reply that was not what was expected: "Got: length n (0x..):"
// and the bytes, with a column header every ten lines.
void dump_reply(const unsigned char *buffer, int32_t count);
