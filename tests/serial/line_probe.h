// Reads a terminal line's settings from outside the serial layer.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

struct line_state {
    bool ok = false;
    uint32_t input_speed = 0;
    uint32_t output_speed = 0;
    bool eight_bits = false, parity = false, two_stop_bits = false, rtscts = false;
    bool receiver_on = false, local = false;
    bool ignore_break = false, break_interrupt = false, xon_xoff = false, cr_translation = false;
    bool output_processing = false, canonical = false, echo = false, signals = false;
};

line_state probe_line(const std::string &path);

// Puts the line into a cooked state, every setting wrong for the device
// link (7 bits, even parity, two stop bits, RTS/CTS and XON/XOFF, CR
// translation, breaks as signals, output processing, canonical input,
// echo, signals, 1200 baud), so that a later check shows what the serial
// layer set rather than what the line held before. false on failure.
bool spoil_line(const std::string &path);

// A line's whole settings as the kernel keeps them (TCGETS2), to compare
// what a program left with what it found.
struct line_settings {
    bool ok = false;
    uint32_t iflag = 0, oflag = 0, cflag = 0, lflag = 0;
    unsigned char discipline = 0;
    std::array<unsigned char, 19> cc{};
    uint32_t ispeed = 0, ospeed = 0;
    bool operator==(const line_settings &) const = default;
};
std::ostream &operator<<(std::ostream &out, const line_settings &line);

line_settings read_line_settings(const std::string &path);

// Sets the line, at once (no flush); false on failure. Only iflag, oflag,
// cflag's flags other than the speed, lflag, cc and the speeds count.
bool write_line_settings(const std::string &path, const line_settings &line);

// Lines as an operator or another program may leave them, none of them
// what the utility sets: cooked with echo at 9600; raw at 1200 with its own
// read thresholds; and a made-up mix at 14400 (no constant of its own).
struct found_line {
    const char *what;
    line_settings settings;
};
std::array<found_line, 3> found_lines();
