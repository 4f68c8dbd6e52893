// The serial test's dialogue against the device emulator, in this
// process: what it tells the watcher it is handed, and in what order with
// the end byte; where a failure stopped; that it prints nothing; and that
// the device's way back to its prompt is not left for the next dialogue.
#include "device/connection.h"
#include "device/device_reply.h"
#include "device/serial_test.h"
#include "serial/serial_port.h"
#include "tests/support/console_capture.h"
#include "tests/device/device_on_com1.h"
#include "tests/support/device_bytes.h"
#include "tests/support/environment.h"
#include "tests/support/line_peer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// Writes down what the test tells it, and what the device had received
// by then.
class recording_watcher final : public serial_test_watcher {
public:
    explicit recording_watcher(const sim_device &device) : device_(device) {}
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

// A watcher that only lets the test go on.
class quiet_watcher final : public serial_test_watcher {
public:
    void iteration_passed() override {}
    void test_passed(int64_t) override {}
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
                                       recording_watcher watcher(line.device);
                                       run.printed = capture_output(
                                           [&] { run.result = run_serial_test(*port, quick_timing(), iterations, watcher, run.outcome); });
                                       run.events = watcher.events;
                                       run.received_when_passed = watcher.received_when_passed;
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

// The device answers the end byte with a line end and its prompt, which
// may come late and in pieces (over a network, or from a busy device):
// the test takes it up, so the next dialogue's first reply is the
// device's answer to that dialogue.
TEST(SerialTestDialogue, TheWayBackToThePromptIsNotLeftForTheNextDialogue)
{
    struct end_case {
        const char *what;
        int delay_ms;
        std::vector<std::string> pieces; // sent after the delay, 60 ms apart
    };
    const std::vector<end_case> cases = {
        {"at once", 0, {"\r\nBrindl> "}},
        {"150 ms late", 150, {"\r\nBrindl> "}},
        {"the prompt 60 ms after the line end", 0, {"\r\n", "Brindl> "}},
        {"no answer at all", 0, {}},
    };
    for (const end_case &c : cases) {
        line_peer device;
        ASSERT_TRUE(device.ready());
        port_mapping com7(7, device.path());
        port_fault fault{};
        std::optional<serial_port> port = serial_port::open("COM7", 19200, fault);
        ASSERT_TRUE(port.has_value()) << fault.text.data();
        std::string next;
        device.play([&](line_peer &line) {
            line.read_line(3000);
            line.send("serialtest\r\nBegin serial test: end with <ctrl>-c\r\n");
            for (int byte = line.read_byte(3000); byte >= 0 && byte != 0x03; byte = line.read_byte(3000))
                line.send(std::string(1, static_cast<char>(byte)));
            std::this_thread::sleep_for(std::chrono::milliseconds(c.delay_ms));
            for (size_t i = 0; i < c.pieces.size(); ++i) {
                if (i > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(60));
                line.send(c.pieces[i]);
            }
            next = line.read_some(3000);
            line.send("\x06");
        });
        quiet_watcher watcher;
        serial_test_outcome outcome{};
        // The program's own windows for the take-up, which must hold these
        // delays; the answer's window, which its read waits out whole, is
        // not what is tried here and is shorter.
        device_timing timing;
        timing.serial_test_reply_ms = quick_timing().serial_test_reply_ms;
        EXPECT_EQ(run_serial_test(*port, timing, 1, watcher, outcome), SERIAL_TEST_PASSED) << c.what;
        ASSERT_EQ(port->write("P", 1, fault), 1);
        unsigned char reply = 0;
        EXPECT_EQ(port->read(&reply, 1, 2000, fault), 1) << c.what;
        EXPECT_EQ(reply, 0x06) << c.what << ": a byte of the way back to the prompt was left for the next reply";
        device.finish();
        EXPECT_EQ(next, "P") << c.what;
    }
}

} // namespace
