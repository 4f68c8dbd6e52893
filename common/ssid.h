// The SSID of a call as the files write it, after a '-': a decimal
// number 0..15 that begins with a digit (AB1Z-3).
//
//   read_ssid(after_dash, &ssid)     the SSID, or why the text is none
#pragma once

#include <cstdint>

inline constexpr int32_t SSID_MAX = 15;

enum class ssid_reading {
    ok,
    not_a_number,
    too_big
};

// Reads the SSID that the text after the '-' begins with into *ssid.
ssid_reading read_ssid(const char *after_dash, int32_t *ssid);
