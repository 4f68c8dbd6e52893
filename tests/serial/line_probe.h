// Reads a terminal line's settings from outside the serial layer.
#pragma once

#include <cstdint>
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
