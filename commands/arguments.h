// Argument taking and the port and speed rules that the commands share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>


// The speeds the shell offers for the device's host port.
inline constexpr std::array<int32_t, 5> host_baud_choices = {4800, 9600, 19200, 38400, 57600};

// The command line being handled: at most 255 characters and a
// terminator. The download's questions read their answers into it too.
extern char command_line[256];

// The port number 1..20 from the port word as typed, or 0 after printing
// the refusal.
int32_t parse_port_number(const char *word);

// The port that the port word names, into name (size bytes): "COM<n>"
// for a number 1..20 by parse_port_number's rule or, on Linux, the word
// itself when it begins with "/" (the path of a device). false after the
// refusal.
bool parse_port(const char *word, char *name, size_t size);

// Whether the speed is one of host_baud_choices; prints the refusal if not.
bool check_host_speed(int32_t speed);

// gps_baud when have_gps is set, else host_baud, of the working configuration.
int32_t default_link_speed();
