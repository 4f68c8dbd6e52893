// The utility on a network serial port served by Debian's ser2net, with
// the emulator as the device at the end of a paced wire behind it: a
// whole session there says what it says on the wire itself and sends the
// device the same bytes, also over a slow network; the remote line's speed
// follows the utility's; a raw TCP port carries the session as it is and
// keeps its server's speed.
#include "tests/support/live_session.h"
#include "tests/support/served_device.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using RemoteSession = ser2net_test;
using run_clock = std::chrono::steady_clock;

const std::string EXAMPLES = std::string(BRINDLE_SOURCE_DIR) + "/examples";

// The device answers a few milliseconds late, as a real one does.
const std::vector<std::string> DEVICE_OPTIONS = {"--latency", "5"};

struct device_run {
    program_result host;
    std::string received; // every byte the device received
    run_clock::duration took{};
    std::string failure; // why the run could not be made
};

device_run run_served(const route_setup &setup, const std::string &input)
{
    device_run run;
    served_device served(setup, DEVICE_OPTIONS);
    if (!served.ready()) {
        run.failure = served.failure();
        return run;
    }
    const auto start = run_clock::now();
    run.host = run_host_joined({}, input, {served.env(1)});
    run.took = run_clock::now() - start;
    run.received = served.device.received();
    return run;
}

double seconds(run_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Where two byte strings part ("" when they do not): the device's record
// holds binary images, too long to show whole.
std::string first_difference(const std::string &got, const std::string &expected)
{
    if (got == expected)
        return "";
    size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at])
        ++at;
    return "they part at byte " + std::to_string(at) + " of " + std::to_string(got.size()) + " (expected " +
           std::to_string(expected.size()) + ")";
}

// The examples' configuration with a trace flag whose image bytes are
// 0xff: the download must carry them through Telnet's escaping.
std::string configuration_with_ff(const temp_folder &dir)
{
    return dir.write("station.cfg", read_file(EXAMPLES + "/station.cfg") + "uitrace\n");
}

std::string whole_session(const std::string &configuration)
{
    return "configure " + configuration + "\nrules " + EXAMPLES +
           "/station.rul\n"
           "connect 1\nbaud 9600\nserialtest 2\nbaud 19200\ndownload\n"
           "firmware 1 " +
           EXAMPLES + "/firmware.hex\ny\n\nexit\n";
}

// The same session on the wire itself and through ser2net with the delay
// each way between the utility and ser2net: the same transcript (but for
// the progress line's seconds), the same bytes at the device.
void expect_as_on_the_wire(std::chrono::milliseconds delay)
{
    temp_folder dir;
    const std::string input = whole_session(configuration_with_ff(dir));
    auto direct = std::async(std::launch::async, [&] { return run_served({.way = route::wire}, input); });
    const device_run remote = run_served({.way = route::rfc2217, .delay = delay}, input);
    const device_run reference = direct.get();
    ASSERT_EQ(reference.failure, "");
    ASSERT_EQ(remote.failure, "");
    ASSERT_EQ(reference.host.status, 0) << reference.host.output;
    ASSERT_NE(reference.host.output.find("Downloading Rules succeeded\n"), std::string::npos) << reference.host.output;
    ASSERT_NE(reference.host.output.find("Firmware update succeeded!"), std::string::npos) << reference.host.output;
    EXPECT_NE(reference.received.find('\xff'), std::string::npos) << "the download sent no byte 0xff";
    std::printf("on the wire: %.1f s; through ser2net, %d ms each way: %.1f s\n", seconds(reference.took),
                static_cast<int>(delay.count()), seconds(remote.took));
    EXPECT_EQ(remote.host.status, 0);
    EXPECT_EQ(without_seconds(remote.host.output), without_seconds(reference.host.output));
    EXPECT_EQ(first_difference(remote.received, reference.received), "") << "the device's bytes through ser2net";
}

TEST_F(RemoteSession, AWholeSessionThroughRfc2217IsTheSessionOnTheWire)
{
    expect_as_on_the_wire(0ms);
}

// A slow network makes every answer late: the dialogues' time limits must
// leave room for it.
TEST_F(RemoteSession, AWholeSessionAt20msEachWayIsTheSessionOnTheWire)
{
    expect_as_on_the_wire(20ms);
}

TEST_F(RemoteSession, AWholeSessionAt40msEachWayIsTheSessionOnTheWire)
{
    expect_as_on_the_wire(40ms);
}

// Waits (boundedly) for the speed to show on the wire's end that ser2net
// serves: its answer may come before the tty has the speed.
bool host_speed_reaches(const pty_relay &wire, uint32_t speed)
{
    for (int i = 0; i < 300 && wire.host_speed() != speed; ++i)
        std::this_thread::sleep_for(10ms);
    return wire.host_speed() == speed;
}

// ser2net starts the line at 4800: every speed seen there came from the
// utility.
TEST_F(RemoteSession, TheRemoteLineRunsAtTheSpeedTheUtilitySets)
{
    served_device served({.way = route::rfc2217, .settings = "4800n81,local,nobreak"});
    ASSERT_TRUE(served.ready()) << served.failure();
    live_session host(BRINDLEHOST_PATH, {}, {served.env(1)});
    struct step {
        std::string command;
        std::string awaited;
        uint32_t speed;
    };
    const step steps[] = {
        {"connect 1\n", "Connected at 19200\n", 19200},
        {"baud 9600\n", "Connected at 9600\n", 9600},
        {"baud 57600\n", "Connected at 57600\n", 57600},
        {"baud 19200\n", "Connected at 19200\nCommand> ", 19200},
    };
    for (const step &s : steps) {
        host.send(s.command);
        ASSERT_TRUE(host.wait_for(s.awaited)) << s.command << host.output();
        EXPECT_TRUE(host_speed_reaches(served.wire, s.speed))
            << s.command << "the remote line runs at " << served.wire.host_speed();
        EXPECT_EQ(served.wire.device_speed(), s.speed) << s.command << "the device's end";
    }
    host.send("serialtest 1\nexit\n");
    const program_result run = host.finish();
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("Serial test passed: wrote 63 characters\n"), std::string::npos) << run.output;
}

// A raw TCP port carries the bytes as they are, at the speed its server
// set: the session is the session on the wire, but a speed change, which
// the remote line could not follow, is refused before anything is sent.
TEST_F(RemoteSession, ARawTcpPortCarriesTheSessionAndKeepsItsSpeed)
{
    const std::string session = "configure " + EXAMPLES + "/station.cfg\nrules " + EXAMPLES +
                                "/station.rul\nconnect 1\nserialtest 2\ndownload\nexit\n";
    auto direct = std::async(std::launch::async, [&] { return run_served({.way = route::wire}, session); });
    const device_run raw = run_served({.way = route::raw_tcp}, session);
    const device_run reference = direct.get();
    ASSERT_EQ(reference.failure, "");
    ASSERT_EQ(raw.failure, "");
    ASSERT_NE(reference.host.output.find("Serial test passed"), std::string::npos) << reference.host.output;
    ASSERT_NE(reference.host.output.find("Downloading Rules succeeded\n"), std::string::npos) << reference.host.output;
    EXPECT_EQ(raw.host.status, 0);
    EXPECT_EQ(raw.host.output, reference.host.output);
    EXPECT_EQ(first_difference(raw.received, reference.received), "") << "the device's bytes through ser2net";

    const device_run refused = run_served({.way = route::raw_tcp}, "connect 1\nbaud 9600\nserialtest 1\nexit\n");
    ASSERT_EQ(refused.failure, "");
    EXPECT_EQ(refused.host.output,
              startup_text() +
                  "Command> Connecting at 19200...\n\aConnected at 19200\n"
                  "Command> \a\aError: cannot change the speed of port COM1: its server keeps the speed it set (a "
                  "port named rfc2217://HOST:PORT can change it)\n"
                  "Command> .\nSerial test passed: wrote 63 characters\nCommand> ");
    EXPECT_EQ(refused.received.find("host"), std::string::npos) << refused.received;
}

} // namespace
