// Byte-by-byte dump of a buffer, used when a device reply is unexpected.
//
//   hexdump(stream, flags, label, buffer, length, header_interval)
#pragma once

#include <cstdint>
#include <cstdio>

// The heading chosen by the flags: bit 0, the label (if given) and the
// length; bit 1 with bit 0 clear, the length only; neither, the buffer's
// address as well; any other value, no heading.
inline constexpr int32_t HEXDUMP_LABEL_AND_LENGTH = 1;
inline constexpr int32_t HEXDUMP_LENGTH_ONLY = 2;

// header_interval: 0 for no column headers, else a header every n lines.
void hexdump(std::FILE *stream, int32_t flags, const char *label, const void *buffer, int32_t length,
             int32_t header_interval);
