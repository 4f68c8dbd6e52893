// Connecting as the commands do, in this process: the messages of a fresh
// connect and of one while a port is held, and the port the session holds
// after each.
#include "commands/connecting.h"
#include "serial/serial_port.h"
#include "tests/support/console_capture.h"
#include "tests/support/device_bytes.h"
#include "tests/support/environment.h"
#include "tests/support/sim_runner.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(Connecting, AFreshConnectWhileConnectedSaysSoAndKeepsThePort)
{
    sim_device device;
    ASSERT_TRUE(device.started());
    port_mapping com1(1, device.slave_path());
    std::optional<serial_port> port;
    // The emulator answers at once: a shorter window than the program's 2 s
    // holds its version reply.
    device_timing timing;
    timing.version_reply_ms = 600;
    bool connected = false;
    EXPECT_EQ(capture_output([&] { connected = connect_port(port, timing, "COM1", 19200).succeeded; }),
              "Connecting at 19200...\n\aConnected at 19200\n");
    ASSERT_TRUE(connected);
    EXPECT_TRUE(port.has_value());
    EXPECT_EQ(capture_output([&] { connected = connect_port(port, timing, "COM1", 19200).succeeded; }),
              "Connecting at 19200...\n\a\aError: already Connected!\n");
    EXPECT_FALSE(connected);
    EXPECT_TRUE(port.has_value());
    disconnect_device(port);
    EXPECT_FALSE(port.has_value());
    EXPECT_EQ(device.received(), VERSION_REQUEST);
}

} // namespace
