// The fixture of the port tests that need a live peer: a port opened at
// 19200 straight on an emulated device's line. The test body runs only
// once the port is open.
//
//   using SerialPortOnDevice = port_on_device;
//   TEST_F(SerialPortOnDevice, Case) { port->write("\n", 1, fault); ... device.received() ... }
#pragma once

#include "serial/serial_port.h"
#include "tests/support/sim_runner.h"

#include <gtest/gtest.h>

#include <optional>

class port_on_device : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(device.started()) << "the device did not start";
        port = serial_port::open(device.slave_path().c_str(), 19200, fault);
        ASSERT_TRUE(port.has_value()) << fault.text.data();
    }

    // The port goes before the device: members end in reverse order.
    sim_device device;
    port_fault fault;
    std::optional<serial_port> port;
};
