// Every line speed the utility accepts anywhere.
//
//   get_baud(speed)   the table's row of that speed, or null
//   baud_table        the rows in rising order, closed by a row of 0
#pragma once

#include <array>
#include <cstdint>

struct baud_entry {
    int32_t rate; // bits per second; 0 closes the table
};

extern const std::array<baud_entry, 14> baud_table;

// The row whose rate equals speed, or null. Speed 0 prints a message.
const baud_entry *get_baud(int32_t speed);
