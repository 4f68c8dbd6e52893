// The echo of the download command line: taken up from its first byte on,
// however late that comes, and never more than the echo itself; in this
// process against a scripted device, and end to end against the emulator.
#include "device/download.h"

#include "serial/serial_port.h"
#include "tests/serial/device_session.h"
#include "tests/support/console_capture.h"
#include "tests/support/environment.h"
#include "tests/support/line_peer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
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

TEST(DownloadEcho, TakenUpFromItsFirstByteAndNoFurther)
{
    const std::vector<echo_case> cases = {
        {"at once", 0, {"download\n"}, 9},
        {"25 ms late", 25, {"download\n"}, 9},
        {"50 ms late", 50, {"download\n"}, 9},
        {"150 ms late", 150, {"download\n"}, 9},
        {"more than the command, in two pieces", 60, {"download\r\n", "OK\r\n"}, 14},
        {"no echo at all", 0, {}, 0},
    };
    for (const echo_case &c : cases) {
        line_peer device;
        ASSERT_TRUE(device.ready());
        port_mapping com7(7, device.path());
        std::snprintf(port_name, sizeof port_name, "COM7");
        ASSERT_EQ(capture_output([] { EXPECT_EQ(open_port("COM7", 19200), 0); }), "");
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
        ASSERT_EQ(write_port(port_name, "download\n", 9), 9);
        const auto start = steady_clock::now();
        EXPECT_EQ(dwn_take_echo(), c.taken) << c.what;
        const auto waited = steady_clock::now() - start;
        ASSERT_EQ(write_port(port_name, "P", 1), 1);
        unsigned char reply = 0;
        EXPECT_EQ(read_port(port_name, &reply, 1, 2000), 1) << c.what;
        EXPECT_EQ(reply, 0x06) << c.what << ": a byte of the echo was left for the reply";
        device.finish();
        close_port();
        EXPECT_EQ(command, "download\n") << c.what;
        EXPECT_EQ(packet, "P") << c.what << ": the device had its echo's bytes taken as the packet";
        if (c.pieces.empty()) {
            EXPECT_GE(waited, milliseconds(DWN_ECHO_FIRST_MS)) << "without an echo the bound is waited out";
        }
    }
}

TEST(DownloadEcho, AnEchoThatDoesNotEndIsTakenUpToItsLimit)
{
    line_peer device;
    ASSERT_TRUE(device.ready());
    port_mapping com7(7, device.path());
    std::snprintf(port_name, sizeof port_name, "COM7");
    ASSERT_EQ(capture_output([] { EXPECT_EQ(open_port("COM7", 19200), 0); }), "");
    device.play([](line_peer &line) {
        line.read_line(3000);
        line.send(std::string(100, 'x'));
    });
    ASSERT_EQ(write_port(port_name, "download\n", 9), 9);
    EXPECT_EQ(dwn_take_echo(), DWN_ECHO_SIZE);
    device.finish();
    close_port();
}

// The whole download by the program against devices whose echo of the
// command line comes late, or never: each succeeds, and the device gets
// both images and the finish packet.
TEST(DownloadEcho, ADownloadSucceedsWhateverTheEchoDelay)
{
    const std::vector<std::string> delays = {"25", "50", "150", "none"};
    std::vector<device_case> cases;
    for (const std::string &delay : delays)
        cases.push_back({{"--line-speed", "--dl-echo", delay}, "connect 1\ndownload\ny\ny\nexit\n"});
    const std::vector<device_run> runs = run_with_devices(cases);
    for (size_t i = 0; i < delays.size(); ++i) {
        EXPECT_EQ(runs[i].host.output, transcript("Command> Connecting at 19200...\n\aConnected at 19200\n"
                                                  "Command> \a\aWarning: Configuration file has not yet been "
                                                  "processed!\nDo you want to use the Default Configuration? "
                                                  "(yes|no) [no]: \n\a\aWarning: Rules file has not yet been "
                                                  "processed!\nDo you  want to use the Implicit Rule only without "
                                                  "specific rules?\n(yes|no) [no]: Downloading Configuration "
                                                  "succeeded\nDownloading Rules succeeded\nDisconnected\nCommand> "))
            << "echo " << delays[i];
        EXPECT_EQ(runs[i].host.status, 0) << "echo " << delays[i];
        EXPECT_NE(runs[i].received.find("-cestfini-"), std::string::npos) << "echo " << delays[i];
    }
}

} // namespace
