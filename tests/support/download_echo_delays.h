// How late a device echoes the "download" command line: the cases that
// the download's take-up of the echo (tests/device, against a scripted
// line) and the whole download by the program (tests/commands, against
// brindlesim's --dl-echo) both run.
#pragma once

#include <array>
#include <string>

inline constexpr int NO_ECHO = -1;

struct echo_delay {
    const char *what;
    int ms; // NO_ECHO: the device never echoes the line
};

inline constexpr std::array<echo_delay, 5> DOWNLOAD_ECHO_DELAYS = {{
    {"at once", 0},
    {"25 ms late", 25},
    {"50 ms late", 50},
    {"150 ms late", 150},
    {"no echo at all", NO_ECHO},
}};

// The delay as brindlesim's --dl-echo takes it.
inline std::string dl_echo_option(const echo_delay &delay)
{
    return delay.ms == NO_ECHO ? "none" : std::to_string(delay.ms);
}
