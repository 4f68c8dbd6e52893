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
