// The line speed table.
#include "common/baud_table.h"
#include "tests/support/console_capture.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

namespace {

TEST(BaudTable, ThirteenRatesInOrder)
{
    // The thirteen rates in rising order; entry 13 holds rate 0 and ends the table.
    const int32_t rates[] = {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200};
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(baud_table[i].rate, rates[i]);
    EXPECT_EQ(baud_table[13].rate, 0);
    for (int32_t rate : rates) {
        const baud_entry *row = nullptr;
        // A listed rate is found without printing anything.
        EXPECT_EQ(capture_output([&] { row = get_baud(rate); }), "");
        ASSERT_NE(row, nullptr) << rate;
        EXPECT_EQ(row->rate, rate);
    }
}

TEST(BaudTable, UnknownSpeeds)
{
    // The row is set to a real entry first, so a null result shows that get_baud returned null.
    const baud_entry *row = &baud_table[0];
    // Only a zero speed prints an error; the other unknown speeds below return null and print
    // nothing.
    EXPECT_EQ(capture_output([&] { row = get_baud(0); }), "get_baud: Error: invalid baud: 0\n");
    EXPECT_EQ(row, nullptr);
    for (int32_t speed : {-9600, 9601, 14399, 230400, 1}) {
        row = &baud_table[0];
        EXPECT_EQ(capture_output([&] { row = get_baud(speed); }), "") << speed;
        EXPECT_EQ(row, nullptr) << speed;
    }
}

} // namespace
