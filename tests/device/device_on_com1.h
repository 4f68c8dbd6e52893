// An emulated device on COM1 for the dialogue tests, which run in this
// process: the device started with the options, COM1 mapped to its line.
//
//   device_on_com1 line({"--echo-wrong", "2"});
//   std::optional<serial_port> port;
//   if (!line.connect(port)) ...;          connected at 19200, or not
//   line.device.received()                 every byte the device got
//   quick_timing()                         the waits these tests hand in
#pragma once

#include "device/connection.h"
#include "serial/serial_port.h"
#include "tests/support/environment.h"
#include "tests/support/quick_timing.h"
#include "tests/support/sim_runner.h"

#include <optional>
#include <string>
#include <vector>

struct device_on_com1 {
    explicit device_on_com1(const std::vector<std::string> &options = {})
            : device(options), com1(1, device.slave_path())
    {
    }

    // Whether the device started and a fresh connect to it succeeded.
    bool connect(std::optional<serial_port> &port)
    {
        connect_report report;
        return device.started() && connect_device(port, quick_timing(), "COM1", 19200, report) == CONNECT_OK;
    }

    sim_device device;
    port_mapping com1;
};

// A dialogue run over a fresh connect to a device started with the
// options. Run names what the port held at the end (held) and every byte
// the device got (received); the dialogue fills in the rest. A run whose
// connect failed comes back as constructed.
template <typename Run, typename Dialogue>
Run run_over_com1(const std::vector<std::string> &options, Dialogue dialogue)
{
    device_on_com1 line(options);
    Run run;
    std::optional<serial_port> port;
    if (!line.connect(port))
        return run;
    dialogue(line, port, run);
    run.held = port.has_value();
    port.reset();
    run.received = line.device.received();
    return run;
}
