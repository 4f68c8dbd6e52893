/*
 * Holds the accepted line speeds and looks a speed up among them, scanning up to the closing row
 * of 0.
 */
#include "common/baud_table.h"

#include "common/console.h"

const std::array<baud_entry, 14> baud_table = {{
    {110},
    {300},
    {600},
    {1200},
    {2400},
    {4800},
    {9600},
    {14400},
    {19200},
    {38400},
    {56000},
    {57600},
    {115200},
    {0},
}};

const baud_entry *get_baud(int32_t speed)
{
    // Checked before the scan so that 0 prints a message; the scan alone would stop at the closing
    // row and return null silently.
    if (speed == 0) {
        con_print("get_baud: Error: invalid baud: %ld\n", static_cast<long>(speed));
        return nullptr;
    }
    for (const baud_entry &row : baud_table) {
        if (row.rate == 0)
            break;
        if (row.rate == speed)
            return &row;
    }
    return nullptr;
}
