// The line of the download tests: the real serial port opened at 19200
// under a COM name that maps to a packet device the test plays.
//
//   ASSERT_TRUE(open_at_19200(work.port, "COM7"));   // a name mapped already
//
//   packet_line line(8, port);                       // a device of its own
//   ASSERT_TRUE(line.opened());
//   line.device.start(always_ack, true);
//
// A packet device serves one download, so a case that runs several takes
// a fresh line for each.
#pragma once

#include "serial/serial_port.h"
#include "tests/support/environment.h"
#include "tests/support/packet_device.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

// Opens name at 19200 into port in place of what it held, as a connect
// does; a failure carries the fault's text.
inline ::testing::AssertionResult open_at_19200(std::optional<serial_port> &port, const char *name)
{
    port.reset();
    port_fault fault{};
    port = serial_port::open(name, 19200, fault);
    if (!port)
        return ::testing::AssertionFailure() << fault.text.data();
    return ::testing::AssertionSuccess();
}

// A packet device under COM<number> for as long as it lives, with port
// (the test's own, or a session's) opened on it.
class packet_line {
  public:
    packet_line(int number, std::optional<serial_port> &port) : com_(number, device.slave_path())
    {
        if (device.ready())
            opened_ = open_at_19200(port, ("COM" + std::to_string(number)).c_str());
    }

    const ::testing::AssertionResult &opened() const { return opened_; }

    // The mapping goes before the device: members end in reverse order.
    packet_device device;

  private:
    port_mapping com_;
    ::testing::AssertionResult opened_ = ::testing::AssertionFailure() << "the device's terminal did not open";
};
