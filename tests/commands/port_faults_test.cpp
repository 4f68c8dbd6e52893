// Where a port's failure reaches the operator: a fault that lets the run go
// on is shown on the console; a final one goes to standard error (the
// shell ends the program with it: tests/shell/final_fault_test.cpp).
#include "commands/port_faults.h"

#include "tests/support/console_capture.h"

#include <gtest/gtest.h>

namespace {

TEST(PortFaults, AFaultThatLetsTheRunGoOnIsShownOnTheConsole)
{
    port_fault fault;
    set_port_fault(fault, WRITE_FAILED, 5, false, "\a\aError: wrote %d of %d, got error on port %s: %s\n", 0, 3, "COM1",
                   "Input/output error");
    EXPECT_EQ(capture_output([&] { show_port_fault(fault); }),
              "\a\aError: wrote 0 of 3, got error on port COM1: Input/output error\n");
    // A final fault's text goes to standard error, not among the console's.
    fault.final = true;
    EXPECT_EQ(capture_output([&] { show_port_fault(fault); }), "");
}

} // namespace
