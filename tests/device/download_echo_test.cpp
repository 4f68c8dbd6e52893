// The echo of the download command line: taken up from its first byte on,
// however late that comes, and never more than the echo itself; in this
// process against a scripted device.
#include "device/download.h"

#include "serial/serial_port.h"
#include "tests/support/download_echo_delays.h"
#include "tests/support/environment.h"
#include "tests/support/line_peer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// One way a device echoes the command line: after a delay, in pieces.
struct echo_case {
    const char *what;
    int delay_ms;
    std::vector<std::string> pieces; // sent one after the other; none: no echo
    int32_t taken;                   // what the take-up should report
};

// The program's windows, but for the quiet that ends the echo: a piece
// sent right after another may reach the port later than the program's
// 50 ms on a busy machine. What is proved stays: the take-up reads on from
// piece to piece, and stops before what answers the next write.
device_timing echo_timing()
{
    device_timing timing;
    timing.download_echo_rest_ms = 200;
    return timing;
}

// The port mapped to COM7, opened as a connection opens it.
std::optional<serial_port> open_com7()
{
    port_fault fault{};
    std::optional<serial_port> port = serial_port::open("COM7", 19200, fault);
    EXPECT_TRUE(port.has_value()) << fault.text.data();
    return port;
}

TEST(DownloadEcho, TakenUpFromItsFirstByteAndNoFurther)
{
    std::vector<echo_case> cases;
    for (const echo_delay &delay : DOWNLOAD_ECHO_DELAYS) {
        if (delay.ms == NO_ECHO)
            cases.push_back({delay.what, 0, {}, 0});
        else
            cases.push_back({delay.what, delay.ms, {"download\n"}, 9});
    }
    cases.push_back({"more than the command, in two pieces", 60, {"download\r\n", "OK\r\n"}, 14});
    for (const echo_case &c : cases) {
        line_peer device;
        ASSERT_TRUE(device.ready());
        port_mapping com7(7, device.path());
        std::optional<serial_port> port = open_com7();
        ASSERT_TRUE(port.has_value());
        std::string command;
        std::string packet;
        device.play([&](line_peer &line) {
            command = line.read_line(3000);
            std::this_thread::sleep_for(milliseconds(c.delay_ms));
            for (const std::string &piece : c.pieces)
                line.send(piece);
            // The device answers what comes after the echo.
            packet = line.read_some(3000);
            line.send("\x06");
        });
        port_fault fault{};
        ASSERT_EQ(port->write("download\n", 9, fault), 9);
        const auto start = steady_clock::now();
        EXPECT_EQ(dwn_take_echo(*port, echo_timing()), c.taken) << c.what;
        const auto waited = steady_clock::now() - start;
        ASSERT_EQ(port->write("P", 1, fault), 1);
        unsigned char reply = 0;
        EXPECT_EQ(port->read(&reply, 1, 2000, fault), 1) << c.what;
        EXPECT_EQ(reply, 0x06) << c.what << ": a byte of the echo was left for the reply";
        device.finish();
        port.reset();
        EXPECT_EQ(command, "download\n") << c.what;
        EXPECT_EQ(packet, "P") << c.what << ": the device had its echo's bytes taken as the packet";
        if (c.pieces.empty()) {
            EXPECT_GE(waited, milliseconds(echo_timing().echo_first_byte_ms))
                << "without an echo the bound is waited out";
        }
    }
}

TEST(DownloadEcho, AnEchoThatDoesNotEndIsTakenUpToItsLimit)
{
    line_peer device;
    ASSERT_TRUE(device.ready());
    port_mapping com7(7, device.path());
    std::optional<serial_port> port = open_com7();
    ASSERT_TRUE(port.has_value());
    device.play([](line_peer &line) {
        line.read_line(3000);
        line.send(std::string(100, 'x'));
    });
    port_fault fault{};
    ASSERT_EQ(port->write("download\n", 9, fault), 9);
    EXPECT_EQ(dwn_take_echo(*port, echo_timing()), DWN_ECHO_SIZE);
    device.finish();
}

} // namespace
