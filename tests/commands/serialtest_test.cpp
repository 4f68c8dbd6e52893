// The serial test against the device emulator: transcripts and the exact
// bytes the device received.
#include "commands/command_words.h"
#include "commands/commands.h"
#include "commands/session.h"
#include "serial/serial_port.h"
#include "tests/support/device_runs.h"
#include "tests/support/console_capture.h"
#include "tests/support/environment.h"
#include "tests/support/line_peer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>

namespace {

// Runs serialtest with the words of its line on the session, and returns
// what it printed.
std::string serialtest(session &work, const char *line)
{
    std::array<char, 256> words_line{};
    std::snprintf(words_line.data(), words_line.size(), "%s", line);
    command_words words(words_line.data());
    return capture_output([&] { serialtest_command(work, words); });
}

const std::string CONNECTED = "Command> Connecting at 19200...\n\aConnected at 19200\n";
const std::string NOT_CONNECTED = "Command> \a\aError: not Connected!\nCommand> ";

TEST(SerialTest, PassesAndLeavesTheConnectionOpen)
{
    // "3x" reads as 3. In this process, with shorter reply windows: the
    // runs of the program below wait out the whole of the answer's window.
    device_run run = run_in_process_with_device({}, "connect 1\nserialtest 1\nserialtest 3x\ndisconnect\nexit\n");
    EXPECT_EQ(run.host.output, transcript(CONNECTED + "Command> .\nSerial test passed: wrote 63 characters\n"
                                                      "Command> ...\nSerial test passed: wrote 189 characters\n"
                                                      "Command> Disconnected\nCommand> "));
    EXPECT_EQ(run.received, VERSION_REQUEST + "serialtest\n" + serialtest_pattern(1) + "\x03" + "serialtest\n" +
                                serialtest_pattern(3) + "\x03");
}

TEST(SerialTest, InvalidCountsSendNothing)
{
    device_run run = run_with_device(
        {}, "serialtest 1\nconnect 1\nserialtest 0\nserialtest -5\nserialtest abc\nserialtest\ndisconnect\nexit\n");
    EXPECT_EQ(run.host.output, transcript("Command> \a\aError: not Connected!\n" + CONNECTED +
                                          "Command> \a\aError: Invalid iteration count: 0\n"
                                          "Command> \a\aError: Invalid iteration count: -5\n"
                                          "Command> \a\aError: Invalid iteration count: 0\n"
                                          "Command> \a\aError: missing argument: iteration\n"
                                          "Command> Disconnected\nCommand> "));
    EXPECT_EQ(run.received, VERSION_REQUEST);
}

TEST(SerialTest, FailuresEndTheConnection)
{
    const std::string input = "connect 1\nserialtest 2\ndisconnect\nexit\n";
    std::vector<device_run> runs = run_with_devices({
        {{"--echo-wrong", "2"}, input},
        {{"--echo-wrong", "64", "--wrong-byte", "0x80"}, input},
        {{"--echo-stop", "1"}, input},
        {{"--no-test-answer"}, input},
    });
    // 'A' comes back as 'a': the test stops at the second byte, before any dot.
    EXPECT_EQ(
        runs[0].host.output,
        transcript(CONNECTED + "Command> \n\a\aError: serialtest mismatch character 0x41, got 0x61\n" + NOT_CONNECTED));
    EXPECT_EQ(runs[0].received, VERSION_REQUEST + "serialtest\n@A");
    // A byte above 0x7F is shown as its value; the first iteration passed.
    EXPECT_EQ(runs[1].host.output,
              transcript(CONNECTED + "Command> .\n\a\aError: serialtest mismatch character 0x40, got 0x80\n" +
                         NOT_CONNECTED));
    EXPECT_EQ(runs[1].received, VERSION_REQUEST + "serialtest\n" + serialtest_pattern(1) + "@");
    EXPECT_EQ(runs[2].host.output,
              transcript(CONNECTED + "Command> \n\a\aError: did not receive the serialtest response on port COM1!\n" +
                         NOT_CONNECTED));
    EXPECT_EQ(runs[2].received, VERSION_REQUEST + "serialtest\n@");
    // Without its opening text the device's reply (the echo of the
    // command) is dumped.
    EXPECT_EQ(runs[3].host.output,
              transcript(CONNECTED + "Command> \n\a\aError: did not receive the serialtest response!\n" +
                         reply_dump("serialtest\n") + NOT_CONNECTED));
    EXPECT_EQ(runs[3].received, VERSION_REQUEST + "serialtest\n");
}

TEST(SerialTest, DeviceGoneMakesTheWriteFail)
{
    gone_device_run gone = run_after_device_gone("serialtest 1\ndisconnect\nexit\n");
    ASSERT_TRUE(gone.connected);
    EXPECT_EQ(gone.host.output,
              gone_device_transcript(gone, 11, "\n\a\aError: wrote serialtest command, got error on port COM1\n"));
    EXPECT_EQ(gone.host.status, 0);
}

// The answer to the test command must come in the read that follows it:
// an answer still in the reply buffer from the previous test does not
// count. The test plays the device on a pseudo-terminal; the first time it
// echoes the command line before its answer, as the interpreter does, so
// the answer stays whole in the buffer behind the echo bytes.
TEST(SerialTest, AnswerLeftFromThePreviousTestDoesNotCount)
{
    line_peer device;
    ASSERT_TRUE(device.ready());
    std::string received;
    device.play([&received](line_peer &line) {
        received += line.read_line(3000);
        if (!line.send("serialtest\r\nBegin serial test: end with <ctrl>-c\r\n"))
            return;
        for (int i = 0; i < 64; ++i) { // the pattern, echoed, and the end byte
            int byte = line.read_byte(3000);
            if (byte < 0)
                return;
            received.push_back(static_cast<char>(byte));
            if (byte != 0x03 && !line.send(std::string(1, static_cast<char>(byte))))
                return;
        }
        received += line.read_line(3000); // the second test command: no answer
    });

    port_mapping com9(9, device.path());
    session work;
    port_fault fault{};
    std::string opened = capture_output([&] { work.port = serial_port::open("COM9", 19200, fault); });
    EXPECT_TRUE(work.port.has_value());
    std::string first = serialtest(work, "1");
    std::string second = serialtest(work, "1");
    const bool open_after = work.port.has_value();
    device.finish();
    work.port.reset();

    EXPECT_EQ(opened, "");
    EXPECT_EQ(first, ".\nSerial test passed: wrote 63 characters\n");
    EXPECT_EQ(second, "\n\a\aError: did not receive the serialtest response!\n" + reply_dump(""));
    EXPECT_EQ(received, "serialtest\n" + serialtest_pattern(1) + "\x03" + "serialtest\n");
    EXPECT_FALSE(open_after) << "the failed test ends the connection";
}

} // namespace
