// The speed change against the device emulator, in this process: the
// command the device gets, the port opened again at the new speed under
// the same name, and the port left to its holder when the prompt does not
// come.
#include "device/connection.h"
#include "device/speed_change.h"
#include "serial/serial_port.h"
#include "tests/support/console_capture.h"
#include "tests/device/device_on_com1.h"
#include "tests/support/device_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct speed_change_run {
    bool requested = false;
    connect_result result = CONNECT_OK;
    bool held = false;
    int32_t speed = 0;
    std::string name;
    std::string printed;
    std::string received;
};

speed_change_run change_speed(const std::vector<std::string> &options, int32_t speed)
{
    return run_over_com1<speed_change_run>(
        options, [&](device_on_com1 &, std::optional<serial_port> &port, speed_change_run &run) {
            run.printed = capture_output([&] {
                port_fault fault{};
                run.requested = request_speed_change(*port, speed, fault);
                connect_report report;
                run.result = reconnect_at_speed(*port, quick_timing(), speed, report);
            });
            if (port) {
                run.speed = port->speed();
                run.name = port->name();
            }
        });
}

TEST(SpeedChange, ReopensThePortAtTheNewSpeedUnderItsName)
{
    const speed_change_run run = change_speed({"--speed", "19200"}, 9600);
    EXPECT_TRUE(run.requested);
    EXPECT_EQ(run.result, CONNECT_OK);
    ASSERT_TRUE(run.held);
    EXPECT_EQ(run.speed, 9600);
    EXPECT_EQ(run.name, "COM1");
    EXPECT_EQ(run.printed, "");
    EXPECT_EQ(run.received, VERSION_REQUEST + "host 9600\n" + "\n");
}

TEST(SpeedChange, NoPromptAtTheNewSpeedLeavesThePortToItsHolder)
{
    const speed_change_run run = change_speed({"--no-prompt-after-host"}, 4800);
    EXPECT_TRUE(run.requested);
    EXPECT_EQ(run.result, CONNECT_NO_PROMPT);
    EXPECT_TRUE(run.held);
    EXPECT_EQ(run.speed, 4800);
    EXPECT_EQ(run.printed, "");
    EXPECT_EQ(run.received, VERSION_REQUEST + "host 4800\n" + "\n");
}

} // namespace
