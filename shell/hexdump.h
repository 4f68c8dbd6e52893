// Byte-by-byte dump of a buffer, used when a device reply is unexpected.
#pragma once

#include <cstdint>
#include <cstdio>

// flags bit 0: heading with the label; bit 1 (bit 0 clear): length only.
// header_interval: 0 for no column headers, else a header every n lines.
void hexdump(std::FILE *stream, int32_t flags, const char *label,
             const void *buffer, int32_t length, int32_t header_interval);
