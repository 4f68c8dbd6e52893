// Number readings used by the shell and the file readers.
//
//   read_decimal(text, end)          a signed decimal number
//   read_prefixed(text, end)         the same, or hexadecimal after 0x, octal after 0
#pragma once

#include <cstdint>

// An optional sign, then decimal digits, up to the first other character
// (nothing skipped before them); no digits give 0. Clamped to 32 bits.
// When `end` is given it receives the position after the number.
int32_t read_decimal(const char *text, const char **end = nullptr);

// As read_decimal, but "0x"/"0X" after the sign selects hexadecimal and a
// leading "0" octal. Clamped to 32 bits.
int32_t read_prefixed(const char *text, const char **end = nullptr);
