// The port and speed rules that the commands share.
//
//   parse_port(word, name, size)        the port a word names, or its refusal
//   parse_port_number(word)             the number of a "COMn" or "n" word
//   check_host_speed(speed)             one of host_baud_choices, or its refusal
//   default_link_speed(image)           the speed of a connect that names none
#pragma once

#include "config/device_config.h"

#include <array>
#include <cstddef>
#include <cstdint>

// The speeds the shell offers for the device's host port.
inline constexpr std::array<int32_t, 5> host_baud_choices = {4800, 9600, 19200, 38400, 57600};

// The port number 1..20 from the port word as typed, or 0 after printing
// the refusal.
int32_t parse_port_number(const char *word);

// The port that the port word names, into name (size bytes): "COM<n>"
// for a number 1..20 by parse_port_number's rule; the word itself for a
// network port (rfc2217://HOST:PORT, tcp://HOST:PORT), on Linux for the
// path of a device (it begins with "/"), on Windows for the system's own
// name of a port (\\.\COMn, any n). false after the refusal.
bool parse_port(const char *word, char *name, size_t size);

// Whether the speed is one of host_baud_choices; prints the refusal if not.
bool check_host_speed(int32_t speed);

// gps_baud when have_gps is set, else host_baud, of the image.
int32_t default_link_speed(const config_image &image);
