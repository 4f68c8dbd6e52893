// A port opened at 19200 straight on an emulated device's line, for the
// port tests that need a live peer:
//
//   port_on_device line;
//   ASSERT_TRUE(line.port.has_value()) << line.why();
//   line.device, line.fault, line.port     (named references in lambdas:
//                                          clang captures no structured bindings)
#pragma once

#include "serial/serial_port.h"
#include "tests/support/sim_runner.h"

#include <optional>
#include <string>

struct port_on_device {
    port_on_device()
    {
        if (device.started())
            port = serial_port::open(device.slave_path().c_str(), 19200, fault);
    }

    // Why the port is not open, for the failed assertion's message.
    std::string why() const { return device.started() ? fault.text.data() : "the device did not start"; }

    // The port goes before the device: members end in reverse order.
    sim_device device;
    port_fault fault;
    std::optional<serial_port> port;
};
