// serialtest iterations: the byte-by-byte echo test of the link.
#include "commands/arguments.h"
#include "commands/command_words.h"
#include "commands/commands.h"
#include "commands/port_faults.h"
#include "commands/reply_dump.h"
#include "commands/session.h"
#include "common/console.h"
#include "common/numbers.h"
#include "device/serial_test.h"

#include <array>
#include <cstdio>

namespace {

// The test's progress on the console: a dot an iteration, then the total.
class serial_test_console final : public serial_test_watcher {
public:
    // One dot per passing iteration, with no newline, so the dots run along a single line until
    // test_passed starts a new one.
    void iteration_passed() override { con_print("."); }
    void test_passed(int64_t characters) override
    {
        con_print("\nSerial test passed: wrote %lld characters\n", static_cast<long long>(characters));
    }
};

// A passed test shows nothing here. A failed port shows nothing either, because the command
// returns its fault as the final one instead.
void show_failure(serial_test_result result, const serial_test_outcome &outcome, const char *name)
{
    switch (result) {
    case SERIAL_TEST_PASSED:
    case SERIAL_TEST_PORT_FAILED:
        return;
    case SERIAL_TEST_COMMAND_NOT_WRITTEN:
        show_port_fault(outcome.fault);
        con_print("\n\a\aError: wrote serialtest command, got error on port %s\n", name);
        return;
    case SERIAL_TEST_NO_ANSWER:
        con_print("\n\a\aError: did not receive the serialtest response!\n");
        // Shows the reply_count bytes that did arrive.
        dump_reply(outcome.reply.data(), outcome.reply_count);
        return;
    case SERIAL_TEST_BYTE_NOT_WRITTEN:
        show_port_fault(outcome.fault);
        con_print("\n\a\aError: wrote serialtest count %ld value 0x%02x, got error on port %s\n",
                  static_cast<long>(outcome.iteration), outcome.sent, name);
        return;
    case SERIAL_TEST_NO_ECHO:
        con_print("\n\a\aError: did not receive the serialtest response on port %s!\n", name);
        return;
    case SERIAL_TEST_MISMATCH:
        // `sent` is the byte that was written and `received` is the byte echoed back.
        con_print("\n\a\aError: serialtest mismatch character 0x%02x, got 0x%02x\n", outcome.sent, outcome.received);
        return;
    case SERIAL_TEST_END_NOT_WRITTEN:
        show_port_fault(outcome.fault);
        con_print("\n\a\aError: wrote serialtest termination command, got error on port %s\n", name);
        return;
    }
}

} // namespace

command_result serialtest_command(session &work, command_words &words)
{
    const char *count_word = words.required(WORD_DELIMITERS, "iteration");
    if (count_word == nullptr)
        return false;
    // Any count below 1, zero and negative numbers included, is refused before the port is used.
    const int32_t iterations = read_decimal(count_word);
    if (iterations < 1) {
        con_print("\a\aError: Invalid iteration count: %ld\n", static_cast<long>(iterations));
        return false;
    }
    // The messages name the port after the command has let it go.
    std::array<char, PORT_NAME_SIZE> name{};
    // The name is copied now because a failed test resets work.port before show_failure runs;
    // snprintf cuts it to PORT_NAME_SIZE.
    std::snprintf(name.data(), name.size(), "%s", work.port->name());
    serial_test_console watcher;
    serial_test_outcome outcome{};
    const serial_test_result result = run_serial_test(*work.port, work.timing, iterations, watcher, outcome);
    // A lost port ends the command with its fault before the port is reset or any message is
    // shown.
    if (result == SERIAL_TEST_PORT_FAILED)
        return command_result::ended_by(outcome.fault);
    // A test that failed ends the connection.
    if (result != SERIAL_TEST_PASSED)
        work.port.reset();
    show_failure(result, outcome, name.data());
    // The command succeeds only when the test passed.
    return result == SERIAL_TEST_PASSED;
}
