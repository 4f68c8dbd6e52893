/*
 * Runs the echo test of the link. The test command is written, and the reply of one read must hold
 * the test answer. Each iteration then sends every byte from '@' to '~' one at a time and waits
 * for its echo. After all iterations the watcher hears the character count, the device interrupt
 * byte ends the test, and the prompt is taken up. Every failure goes through fail, which reports
 * SERIAL_TEST_PORT_FAILED with the port's final fault once the port has failed.
 */
#include "device/serial_test.h"

#include "common/device_protocol.h"
#include "device/device_reply.h"

#include <array>
#include <cstring>

namespace {

// The command with its line end.
constexpr size_t TEST_COMMAND_SIZE = sizeof DEVICE_SERIAL_TEST_COMMAND - 1;
// Built at compile time from the command's characters and a line feed; the last element stays
// zero, so strlen finds the text's end.
constexpr std::array<char, TEST_COMMAND_SIZE + 2> TEST_COMMAND_LINE = [] {
    std::array<char, TEST_COMMAND_SIZE + 2> line{};
    for (size_t i = 0; i < TEST_COMMAND_SIZE; ++i)
        line[i] = DEVICE_SERIAL_TEST_COMMAND[i];
    line[TEST_COMMAND_SIZE] = '\n';
    return line;
}();
constexpr const char *TEST_COMMAND = TEST_COMMAND_LINE.data();
constexpr const char *TEST_ANSWER = DEVICE_SERIAL_TEST_ANSWER;
constexpr unsigned char FIRST_BYTE = 0x40; // '@'
constexpr unsigned char LAST_BYTE = 0x7E;  // '~'
constexpr unsigned char END_BYTE = DEVICE_INTERRUPT;
// 0x7E - 0x40 + 1 gives 63 bytes per iteration.
constexpr int64_t BYTES_PER_ITERATION = LAST_BYTE - FIRST_BYTE + 1;

// A test that failed: its result, or the port's final fault when the
// port's read failed on the way.
serial_test_result fail(const serial_port &port, serial_test_result result, serial_test_outcome &outcome)
{
    // A failed port overrides whatever result the step gave.
    if (!port.failed())
        return result;
    outcome.fault = port.final_fault();
    return SERIAL_TEST_PORT_FAILED;
}

// One iteration: every byte of the pattern out and back.
serial_test_result echo_pattern(serial_port &port, const device_timing &timing, serial_test_outcome &outcome)
{
    // Counted as unsigned rather than unsigned char, so c can pass LAST_BYTE and end the loop.
    for (unsigned c = FIRST_BYTE; c <= LAST_BYTE; ++c) {
        const unsigned char sent = static_cast<unsigned char>(c);
        outcome.sent = c;
        if (port.write(&sent, 1, outcome.fault) < 0)
            return fail(port, SERIAL_TEST_BYTE_NOT_WRITTEN, outcome);
        if (port.read(outcome.reply.data(), 1, timing.serial_test_reply_ms, outcome.fault) != 1)
            return fail(port, SERIAL_TEST_NO_ECHO, outcome);
        outcome.received = outcome.reply[0];
        // Both sent and received stay in the outcome for the mismatch message.
        if (outcome.received != sent)
            return fail(port, SERIAL_TEST_MISMATCH, outcome);
    }
    return SERIAL_TEST_PASSED;
}

} // namespace

serial_test_result run_serial_test(serial_port &port, const device_timing &timing, int32_t iterations,
                                   serial_test_watcher &watcher, serial_test_outcome &outcome)
{
    if (port.write(TEST_COMMAND, static_cast<int32_t>(std::strlen(TEST_COMMAND)), outcome.fault) < 0)
        return fail(port, SERIAL_TEST_COMMAND_NOT_WRITTEN, outcome);
    // Only the bytes of this read count: the answer must come now.
    outcome.reply_count =
        port.read(outcome.reply.data(), static_cast<int32_t>(outcome.reply.size()), timing.serial_test_reply_ms, outcome.fault);
    // A failed read is told apart before the reply is searched, so it is not reported as a missing
    // answer.
    if (port.failed())
        return fail(port, SERIAL_TEST_PORT_FAILED, outcome);
    if (!reply_contains(outcome.reply.data(), outcome.reply_count, TEST_ANSWER))
        return fail(port, SERIAL_TEST_NO_ANSWER, outcome);

    // outcome.iteration keeps the iteration under way, so a failure tells where it stopped.
    for (outcome.iteration = 1; outcome.iteration <= iterations; ++outcome.iteration) {
        const serial_test_result result = echo_pattern(port, timing, outcome);
        if (result != SERIAL_TEST_PASSED)
            return result;
        watcher.iteration_passed();
    }
    // The product cannot overflow: it is counted in 64 bits.
    watcher.test_passed(static_cast<int64_t>(iterations) * BYTES_PER_ITERATION);

    if (port.write(&END_BYTE, 1, outcome.fault) < 0)
        return fail(port, SERIAL_TEST_END_NOT_WRITTEN, outcome);
    // The result of take_up_prompt is not looked at; only a port that failed meanwhile fails the
    // test.
    take_up_prompt(port, timing);
    if (port.failed())
        return fail(port, SERIAL_TEST_PORT_FAILED, outcome);
    return SERIAL_TEST_PASSED;
}
