// The serial test's dialogue against the device emulator, in this
// process: what it tells the report it is handed, and in what order with
// the end byte; where a failure stopped; and that it prints nothing.
#include "device/connection.h"
#include "device/serial_test.h"
#include "serial/serial_port.h"
#include "tests/support/console_capture.h"
#include "tests/device/device_on_com1.h"
#include "tests/support/device_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes down what the test tells it, and what the device had received
// by then.
class recording_report final : public serial_test_report {
public:
    explicit recording_report(const sim_device &device) : device_(device) {}
    void iteration_passed() override { events += "."; }
    void test_passed(int64_t characters) override
    {
        events += "passed " + std::to_string(characters);
        received_when_passed = device_.received_so_far();
    }
    std::string events;
    std::string received_when_passed;

private:
    const sim_device &device_;
};

struct test_run {
    serial_test_result result = SERIAL_TEST_PASSED;
    serial_test_outcome outcome;
    std::string events;
    std::string received_when_passed;
    bool held = false;
    std::string printed;
    std::string received;
};

test_run run_test(const std::vector<std::string> &options, int32_t iterations)
{
    return run_over_com1<test_run>(options,
                                   [&](device_on_com1 &line, std::optional<serial_port> &port, test_run &run) {
                                       recording_report report(line.device);
                                       run.printed = capture_output(
                                           [&] { run.result = run_serial_test(*port, quick_timing(), iterations, report, run.outcome); });
                                       run.events = report.events;
                                       run.received_when_passed = report.received_when_passed;
                                   });
}

TEST(SerialTestDialogue, ReportsEachIterationThenTheTotalBeforeTheEndByte)
{
    const test_run run = run_test({}, 3);
    EXPECT_EQ(run.result, SERIAL_TEST_PASSED);
    EXPECT_EQ(run.events, "...passed 189");
    EXPECT_EQ(run.received_when_passed.find('\x03', VERSION_REQUEST.size()), std::string::npos)
        << "the end byte went out before the test was reported passed";
    EXPECT_TRUE(run.held);
    EXPECT_EQ(run.printed, "");
    EXPECT_EQ(run.received, VERSION_REQUEST + "serialtest\n" + serialtest_pattern(3) + "\x03");
}

TEST(SerialTestDialogue, AFailureTellsWhereItStoppedAndLeavesThePortToItsHolder)
{
    // 'A' comes back as 'a' in the first iteration.
    const test_run run = run_test({"--echo-wrong", "2"}, 2);
    EXPECT_EQ(run.result, SERIAL_TEST_MISMATCH);
    EXPECT_EQ(run.outcome.iteration, 1);
    EXPECT_EQ(run.outcome.sent, 0x41u);
    EXPECT_EQ(run.outcome.received, 0x61u);
    EXPECT_EQ(run.events, "");
    EXPECT_TRUE(run.held);
    EXPECT_EQ(run.printed, "");
    EXPECT_EQ(run.received, VERSION_REQUEST + "serialtest\n@A");
}

} // namespace
