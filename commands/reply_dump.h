// The dump of a device's reply that was not what a dialogue expected.
//
//   dump_reply  "Got: length n (0x..):" and the bytes, with a column header
//               every ten lines
#pragma once

#include <cstdint>

void dump_reply(const unsigned char *buffer, int32_t count);
