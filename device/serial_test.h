// The byte-by-byte echo test of the link to the device.
//
//   serial_test_watcher what the caller hands in to show the test going on
//   run_serial_test     runs the test on the held port
//
// The test prints nothing itself: it returns a serial_test_result and fills
// a serial_test_outcome with what its messages show. It never lets the
// port go: its holder decides.
#pragma once

#include "common/device_timing.h"
#include "serial/port_fault.h"
#include "serial/serial_port.h"

#include <array>
#include <cstdint>

// Told of the test's progress while it runs, between the bytes on the wire.
class serial_test_watcher {
public:
    // Every byte of one iteration came back.
    virtual void iteration_passed() = 0;
    // Every iteration passed: characters went out and came back. The end
    // byte is sent after this.
    virtual void test_passed(int64_t characters) = 0;

protected:
    ~serial_test_watcher() = default;
};

enum serial_test_result : int32_t {
    SERIAL_TEST_PASSED = 0,
    SERIAL_TEST_COMMAND_NOT_WRITTEN = 1, // the test command (fault)
    SERIAL_TEST_NO_ANSWER = 2,           // no opening text in the reply (reply)
    SERIAL_TEST_BYTE_NOT_WRITTEN = 3,    // a byte of the pattern (iteration, sent, fault)
    SERIAL_TEST_NO_ECHO = 4,             // no byte came back in time
    SERIAL_TEST_MISMATCH = 5,            // another byte came back (sent, received)
    SERIAL_TEST_END_NOT_WRITTEN = 6,     // the end byte, after the test passed (fault)
    SERIAL_TEST_PORT_FAILED = 7,         // a failed system read: the port's final fault
};

// What the test's messages show besides its result.
struct serial_test_outcome {
    port_fault fault{};
    int32_t reply_count = 0; // the reply to the test command
    std::array<unsigned char, 1024> reply{};
    int32_t iteration = 0; // where it stopped
    unsigned sent = 0;
    unsigned received = 0;
};

// Runs iterations (1 or more) of the test on the port. A failed system
// read (SERIAL_TEST_PORT_FAILED) brings the port's final fault in the
// outcome.
serial_test_result run_serial_test(serial_port &port, const device_timing &timing, int32_t iterations,
                                   serial_test_watcher &watcher, serial_test_outcome &outcome);
