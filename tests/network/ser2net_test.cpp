// Debian's ser2net in front of a wire of pseudo-terminals, as the tests of
// network ports use it: what a client sends reaches the tty and back, the
// COM port option sets the tty's speed, the options take effect, and the
// server starts, fails and goes as the tests need. A client of the test's
// own speaks Telnet here, as the utility will.
#include "tests/network/loopback_socket.h"
#include "tests/support/line_peer.h"
#include "tests/support/pty_relay.h"
#include "tests/support/ser2net_server.h"
#include "tests/support/sim_runner.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Ser2net = ser2net_test;

constexpr int PATIENCE_MS = 3000;

// Telnet: IAC and the commands and options used here.
constexpr char IAC = '\xff';
const std::string WILL_COM_PORT = "\xff\xfb\x2c";
// What the telnet(rfc2217) accepter offers a new client, unasked: WILL and
// DO SUPPRESS-GO-AHEAD, WILL and DONT ECHO, DO and WILL TRANSMIT-BINARY,
// DO COM-PORT-OPTION.
const std::string OFFERS("\xff\xfb\x03\xff\xfd\x03\xff\xfb\x01\xff\xfe\x01\xff\xfd\x00\xff\xfb\x00\xff\xfd\x2c", 21);

// Data bytes as they travel in Telnet: IAC doubled.
std::string telnet_data(const std::string &bytes)
{
    std::string doubled;
    for (char c : bytes) {
        doubled += c;
        if (c == IAC)
            doubled += IAC;
    }
    return doubled;
}

// IAC SB COM-PORT-OPTION code value IAC SE.
std::string com_port(int code, const std::string &value)
{
    return std::string("\xff\xfa\x2c") + static_cast<char>(code) + telnet_data(value) + "\xff\xf0";
}

std::string big_endian(uint32_t value)
{
    std::string bytes;
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += static_cast<char>((value >> shift) & 0xff);
    return bytes;
}

std::string every_byte()
{
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes += static_cast<char>(b);
    return bytes;
}

// Waits (boundedly) for the speed to show on the tty.
bool speed_reaches(const pty_relay &wire, uint32_t speed)
{
    for (int i = 0; i < PATIENCE_MS / 10 && wire.host_speed() != speed; ++i)
        std::this_thread::sleep_for(10ms);
    return wire.host_speed() == speed;
}

ser2net_setup serving(const std::string &tty, ser2net_setup setup)
{
    setup.device = tty;
    return setup;
}

// A wire with ser2net on one end and the test's own device on the other.
struct served_wire {
    explicit served_wire(const ser2net_setup &setup) : server(serving(wire.host_path(), setup)) {}

    bool ready() const { return wire.ready() && device.ready() && server.started(); }

    pty_relay wire;
    line_peer device{wire.device_path()};
    ser2net_server server;
};

TEST_F(Ser2net, CarriesEveryByteBothWaysOnEitherAccepter)
{
    struct row {
        ser2net_accepter accepter;
        std::string greeting;                 // what a client gets first
        std::string (*on_the_network)(const std::string &);
    };
    const row rows[] = {
        {ser2net_accepter::raw_tcp, "", [](const std::string &bytes) { return bytes; }},
        {ser2net_accepter::rfc2217, OFFERS, telnet_data},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.accepter == ser2net_accepter::rfc2217 ? "rfc2217" : "raw tcp");
        served_wire served({.accepter = r.accepter});
        ASSERT_TRUE(served.ready()) << served.server.failure();
        tcp_end client = tcp_end::connect_to(served.server.port());
        ASSERT_TRUE(client.connected());
        EXPECT_EQ(client.read_bytes(r.greeting.size(), PATIENCE_MS), r.greeting);
        EXPECT_EQ(client.read_until_quiet(300, 300), "") << "more than the greeting";

        // CR, NUL and the rest go as they are, without binary mode agreed.
        const std::string bytes = every_byte();
        client.send(r.on_the_network(bytes));
        std::string received;
        while (received.size() < bytes.size()) {
            const std::string part = served.device.read_some(PATIENCE_MS);
            if (part.empty())
                break;
            received += part;
        }
        EXPECT_EQ(received, bytes);
        served.device.send(bytes);
        const std::string expected = r.on_the_network(bytes);
        EXPECT_EQ(client.read_bytes(expected.size(), PATIENCE_MS), expected);
    }
}

TEST_F(Ser2net, ComPortOptionSetsTheSpeedForTheConnectionOnly)
{
    served_wire served({});
    ASSERT_TRUE(served.ready()) << served.server.failure();
    {
        tcp_end client = tcp_end::connect_to(served.server.port());
        ASSERT_TRUE(client.connected());
        EXPECT_EQ(client.read_bytes(OFFERS.size(), PATIENCE_MS), OFFERS);
        EXPECT_TRUE(speed_reaches(served.wire, 19200)) << "the configured speed, at the connection";

        // It takes the option with a NOTIFY-MODEMSTATE of its own.
        client.send(WILL_COM_PORT);
        const std::string modem_state = com_port(107, std::string(1, '\0'));
        EXPECT_EQ(client.read_bytes(modem_state.size(), PATIENCE_MS), modem_state);

        // 14400 and 56000 have no Bxxx constant; 0x00ff00ff needs its IACs doubled.
        for (uint32_t speed : {38400U, 14400U, 56000U, 0x00ff00ffU, 115200U}) {
            SCOPED_TRACE(speed);
            client.send(com_port(1, big_endian(speed)));
            const std::string answer = com_port(101, big_endian(speed));
            EXPECT_EQ(client.read_bytes(answer.size(), PATIENCE_MS), answer);
            EXPECT_TRUE(speed_reaches(served.wire, speed)) << "the tty is at " << served.wire.host_speed();
        }
        // Asking (0) tells the speed in use.
        client.send(com_port(1, big_endian(0)));
        const std::string current = com_port(101, big_endian(115200));
        EXPECT_EQ(client.read_bytes(current.size(), PATIENCE_MS), current);
    }
    // The next connection starts at the configured speed again.
    tcp_end client = tcp_end::connect_to(served.server.port());
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.read_bytes(OFFERS.size(), PATIENCE_MS), OFFERS);
    EXPECT_TRUE(speed_reaches(served.wire, 19200)) << "the tty is at " << served.wire.host_speed();
}

TEST_F(Ser2net, ASecondClientIsTurnedAwayOrTakesTheDeviceOver)
{
    for (bool kick : {false, true}) {
        SCOPED_TRACE(kick ? "kickolduser" : "max-connections 1");
        served_wire served({.accepter = ser2net_accepter::raw_tcp, .kickolduser = kick});
        ASSERT_TRUE(served.ready()) << served.server.failure();
        tcp_end first = tcp_end::connect_to(served.server.port());
        ASSERT_TRUE(first.connected());
        first.send("1");
        EXPECT_EQ(served.device.read_some(PATIENCE_MS), "1");

        tcp_end second = tcp_end::connect_to(served.server.port());
        ASSERT_TRUE(second.connected()) << "it accepts, then says why not";
        tcp_end &served_client = kick ? second : first;
        tcp_end &gone = kick ? first : second;
        std::string said;
        EXPECT_EQ(gone.await_end(PATIENCE_MS, &said), tcp_end::ending::closed);
        EXPECT_EQ(said, kick ? "" : "Port already in use\r\n");

        served_client.send("2");
        EXPECT_EQ(served.device.read_some(PATIENCE_MS), "2");
        served.device.send("3");
        EXPECT_EQ(served_client.read_some(PATIENCE_MS), "3");
    }
}

TEST_F(Ser2net, BannerGreetsEachClientInSer2netsNotation)
{
    served_wire served({.accepter = ser2net_accepter::raw_tcp, .banner = "it's ready\\r\\n"});
    ASSERT_TRUE(served.ready()) << served.server.failure();
    for (int round = 0; round < 2; ++round) {
        tcp_end client = tcp_end::connect_to(served.server.port());
        ASSERT_TRUE(client.connected());
        EXPECT_EQ(client.read_until_quiet(PATIENCE_MS, 300), "it's ready\r\n");
    }
}

TEST_F(Ser2net, ATtyItCannotOpenIsToldToEachClient)
{
    const std::string missing = test_folder() + "/no-such-tty";
    ser2net_server server({.device = missing, .accepter = ser2net_accepter::raw_tcp});
    ASSERT_TRUE(server.started()) << server.failure();
    tcp_end client = tcp_end::connect_to(server.port());
    ASSERT_TRUE(client.connected());
    std::string said;
    EXPECT_EQ(client.await_end(PATIENCE_MS, &said), tcp_end::ending::closed);
    EXPECT_EQ(said, "Device open failure: Value or file not found\r\n");
}

TEST_F(Ser2net, ABadSettingFailsTheStartWithItsReason)
{
    pty_relay wire;
    ser2net_server server({.device = wire.host_path(), .settings = "19200x81"});
    EXPECT_FALSE(server.started());
    EXPECT_NE(server.failure().find("19200x81 invalid"), std::string::npos) << server.failure();
}

TEST_F(Ser2net, LeavesNothingBehind)
{
    pty_relay wire;
    pid_t pid = -1;
    uint16_t port = 0;
    {
        ser2net_server server({.device = wire.host_path()});
        ASSERT_TRUE(server.started()) << server.failure();
        pid = server.pid();
        port = server.port();
        // A connected client must not hold it up.
        tcp_end client = tcp_end::connect_to(port);
        ASSERT_TRUE(client.connected());
        client.read_bytes(OFFERS.size(), PATIENCE_MS);
        server.stop();
        EXPECT_EQ(client.await_end(PATIENCE_MS), tcp_end::ending::closed);
    }
    EXPECT_EQ(kill(pid, 0), -1) << "ser2net still runs (or was not reaped)";
    EXPECT_FALSE(tcp_end::connect_to(port).connected());
    for (const auto &entry : std::filesystem::recursive_directory_iterator(test_folder()))
        ADD_FAILURE() << "left behind: " << entry.path();
}

// The emulator plays the device at the far end; restarted, it goes on
// serving the same connection, since the wire holds its end open.
TEST_F(Ser2net, ServesTheEmulatorAcrossItsRestart)
{
    pty_relay wire(true);
    ASSERT_TRUE(wire.ready());
    ser2net_server server({.device = wire.host_path()});
    ASSERT_TRUE(server.started()) << server.failure();
    tcp_end client = tcp_end::connect_to(server.port());
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.read_bytes(OFFERS.size(), PATIENCE_MS), OFFERS);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first run" : "restarted");
        sim_device device({"--device", wire.device_path()});
        ASSERT_TRUE(device.started());
        client.send("version\r");
        std::string reply;
        for (int i = 0; i < 10 && reply.find("Brindl> ") == std::string::npos; ++i)
            reply += client.read_some(PATIENCE_MS / 10 * 3);
        EXPECT_EQ(reply, "version\rBrindlebox APRS Digipeater Version 2.83\r\nBrindl> ");
        EXPECT_EQ(device.received(), "version\r");
    }
}

} // namespace
