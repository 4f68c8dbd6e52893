// The connection dialogue against the device emulator, in this process:
// the result of each way a connect ends, the port it leaves with its
// holder whatever the ending, and that it prints nothing of its own.
#include "device/connection.h"
#include "serial/serial_port.h"
#include "tests/device/device_on_com1.h"
#include "tests/support/connect_faults.h"
#include "tests/support/console_capture.h"
#include "tests/support/device_bytes.h"
#include "tests/support/environment.h"
#include "tests/support/sim_runner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct connect_case {
    std::vector<std::string> options;
    connect_result expected;
    std::string reply; // kept by a connect that found no product name
};

struct connect_run {
    connect_result result = CONNECT_OK;
    connect_report report;
    bool held = false;
    std::string printed;
    std::string received;
};

// A fresh connect to a device started with the options.
connect_run connect_to_device(const std::vector<std::string> &options)
{
    device_on_com1 line(options);
    connect_run run;
    if (!line.device.started())
        return run;
    std::optional<serial_port> port;
    run.printed = capture_output([&] { run.result = connect_device(port, quick_timing(), "COM1", 19200, run.report); });
    run.held = port.has_value();
    port.reset();
    run.received = line.device.received();
    return run;
}

// A connect at 19200 whose faults come back in the report: the dialogue
// itself prints nothing, whatever the ending.
connect_result quiet_connect(std::optional<serial_port> &port, const char *name, connect_report &report)
{
    connect_result result = CONNECT_OK;
    EXPECT_EQ(capture_output([&] { result = connect_device(port, quick_timing(), name, 19200, report); }), "") << name;
    return result;
}

TEST(ConnectionDialogue, EveryEndingHasItsResultAndLeavesThePortToItsHolder)
{
    std::vector<connect_case> cases = {{{}, CONNECT_OK, ""}};
    for (const connect_fault &fault : CONNECT_FAULTS)
        cases.push_back({fault.options, fault.result, fault.reply});
    cases.push_back({{"--version", "2.8"}, CONNECT_BAD_VERSION, ""});
    // One after the other: the process holds one port at a time.
    for (size_t i = 0; i < cases.size(); ++i) {
        const connect_run run = connect_to_device(cases[i].options);
        const std::string what = cases[i].options.empty() ? "plain" : cases[i].options[0];
        EXPECT_EQ(run.result, cases[i].expected) << what;
        EXPECT_TRUE(run.held) << what;
        EXPECT_EQ(run.printed, "") << what;
        EXPECT_EQ(run.received, VERSION_REQUEST) << what;
        if (cases[i].expected == CONNECT_NO_PRODUCT) {
            const std::string kept(reinterpret_cast<const char *>(run.report.reply.data()),
                                   static_cast<size_t>(run.report.reply_count));
            EXPECT_EQ(kept, cases[i].reply) << what;
        }
        if (cases[i].expected == CONNECT_BAD_VERSION) {
            // A one-digit minor counts in tenths.
            EXPECT_EQ(run.report.major, 2);
            EXPECT_EQ(run.report.minor, 80);
        }
    }
}

TEST(ConnectionDialogue, APortHeldAlreadyIsLeftAsItIs)
{
    device_on_com1 line;
    ASSERT_TRUE(line.device.started());
    std::optional<serial_port> port;
    connect_report report;
    ASSERT_EQ(connect_device(port, quick_timing(), "COM1", 19200, report), CONNECT_OK);
    ASSERT_TRUE(port.has_value());
    EXPECT_STREQ(port->name(), "COM1");
    const serial_port *held = &*port;
    connect_report again;
    EXPECT_EQ(connect_device(port, quick_timing(), "COM2", 9600, again), CONNECT_ALREADY);
    ASSERT_TRUE(port.has_value());
    EXPECT_EQ(&*port, held);
    EXPECT_STREQ(port->name(), "COM1");
    EXPECT_EQ(port->speed(), 19200);
    disconnect_device(port);
    EXPECT_FALSE(port.has_value());
    EXPECT_EQ(line.device.received(), VERSION_REQUEST) << "the second connect sent nothing";
}

TEST(ConnectionDialogue, APortThatCannotOpenIsAFaultNotAMessage)
{
    port_mapping com5(5, "/nonexistent/ttyX");
    std::optional<serial_port> port;
    connect_report report;
    EXPECT_EQ(quiet_connect(port, "COM5", report), CONNECT_OPEN_FAILED);
    EXPECT_FALSE(port.has_value());
    EXPECT_NE(std::string(report.fault.text.data()).find("cannot open COM port COM5"), std::string::npos)
        << report.fault.text.data();
}

// The device leaves while its version reply is awaited: the read fails,
// and the dialogue hands the final fault back in its report instead of
// ending the program, with the port still held for the ending to close.
TEST(ConnectionDialogue, AFailedReadReturnsItsFinalFaultWithThePortHeld)
{
    device_on_com1 line({"--vanish"});
    ASSERT_TRUE(line.device.started());
    std::optional<serial_port> port;
    connect_report report;
    EXPECT_EQ(quiet_connect(port, "COM1", report), CONNECT_PORT_FAILED);
    ASSERT_TRUE(port.has_value());
    EXPECT_TRUE(port->failed());
    EXPECT_TRUE(report.fault.final);
    EXPECT_EQ(report.fault.code, 26);
    EXPECT_STREQ(report.fault.text.data(), port->final_fault().text.data());
}

} // namespace
