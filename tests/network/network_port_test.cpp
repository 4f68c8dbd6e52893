// The serial layer's network port through Debian's ser2net, in this
// process: every byte value crosses both ways on either kind of port, as
// on a local line (NUL bytes from the device dropped), and a raw server
// that turns the client away is a failed open with its words.
#include "serial/serial_port.h"
#include "tests/support/line_peer.h"
#include "tests/support/pty_relay.h"
#include "tests/support/ser2net_server.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using NetworkPort = ser2net_test;

constexpr int PATIENCE_MS = 3000;

std::string every_byte()
{
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes += static_cast<char>(b);
    return bytes;
}

ser2net_setup serving(const std::string &tty, ser2net_accepter accepter)
{
    ser2net_setup setup;
    setup.device = tty;
    setup.accepter = accepter;
    setup.chardelay = false;
    return setup;
}

TEST_F(NetworkPort, EveryByteCrossesBothWaysOnEitherKind)
{
    struct row {
        ser2net_accepter accepter;
        const char *kind;
    } rows[] = {{ser2net_accepter::rfc2217, "rfc2217"}, {ser2net_accepter::raw_tcp, "tcp"}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.kind);
        pty_relay wire;
        line_peer device(wire.device_path());
        ser2net_server server(serving(wire.host_path(), r.accepter));
        ASSERT_TRUE(wire.ready() && device.ready() && server.started()) << server.failure();
        const std::string name = std::string(r.kind) + "://127.0.0.1:" + std::to_string(server.port());
        port_fault fault;
        std::optional<serial_port> port = serial_port::open(name.c_str(), 115200, fault);
        ASSERT_TRUE(port.has_value()) << fault.text.data();

        // Out: 0xFF and the Telnet command bytes reach the device as they are.
        const std::string bytes = every_byte() + every_byte();
        ASSERT_EQ(port->write(bytes.data(), static_cast<int32_t>(bytes.size()), fault),
                  static_cast<int32_t>(bytes.size()))
            << fault.text.data();
        std::string received;
        while (received.size() < bytes.size()) {
            const std::string part = device.read_some(PATIENCE_MS);
            if (part.empty())
                break;
            received += part;
        }
        EXPECT_TRUE(received == bytes) << "the device received " << received.size() << " bytes";

        // In: what looks like Telnet on a raw stream is the device's data;
        // only NUL bytes are dropped, as on a local line.
        device.send(bytes);
        std::string expected;
        for (char c : bytes)
            if (c != '\0')
                expected += c;
        std::string got(expected.size(), '\0');
        int32_t total = 0;
        while (total < static_cast<int32_t>(expected.size())) {
            const int32_t n =
                port->read(got.data() + total, static_cast<int32_t>(expected.size()) - total, 1000, fault);
            ASSERT_GE(n, 0) << fault.text.data();
            if (n == 0)
                break;
            total += n;
        }
        got.resize(static_cast<size_t>(total));
        EXPECT_TRUE(got == expected) << "read " << got.size() << " of " << expected.size() << " bytes";
        // Nothing of the port's own went to the device meanwhile.
        EXPECT_EQ(device.read_some(300), "");
    }
}

TEST_F(NetworkPort, ARawServerThatTurnsTheClientAwayIsAFailedOpenWithItsWords)
{
    // ser2net in front of a tty that is not there: each client hears why
    // and is closed.
    temp_folder dir;
    ser2net_setup setup;
    setup.device = dir.file("no-such-tty");
    setup.accepter = ser2net_accepter::raw_tcp;
    ser2net_server server(setup);
    ASSERT_TRUE(server.started()) << server.failure();
    const std::string name = server.tcp_url();
    port_fault fault;
    std::optional<serial_port> port = serial_port::open(name.c_str(), 19200, fault);
    EXPECT_FALSE(port.has_value());
    EXPECT_EQ(fault.code, OPEN_FAILED);
    EXPECT_FALSE(fault.final);
    EXPECT_EQ(std::string(fault.text.data()),
              "\a\aError: cannot open COM port " + name + ": 127.0.0.1:" + std::to_string(server.port()) +
                  " closed the connection, saying \"Device open failure: Value or file not found\"\n");
}

TEST_F(NetworkPort, ATelnetServerNamedAsARawPortIsRefusedWithTheNameToUse)
{
    // Its Telnet would double every 0xFF the device sends: an image with
    // one would not come through.
    pty_relay wire;
    line_peer device(wire.device_path());
    ser2net_server server(serving(wire.host_path(), ser2net_accepter::rfc2217));
    ASSERT_TRUE(wire.ready() && device.ready() && server.started()) << server.failure();
    const std::string address = "127.0.0.1:" + std::to_string(server.port());
    port_fault fault;
    std::optional<serial_port> port = serial_port::open(server.tcp_url().c_str(), 19200, fault);
    EXPECT_FALSE(port.has_value());
    EXPECT_FALSE(fault.final);
    EXPECT_EQ(std::string(fault.text.data()), "\a\aError: cannot open COM port " + server.tcp_url() +
                                                  ": the server at " + address +
                                                  " speaks Telnet: name the port rfc2217://" + address + "\n");
    EXPECT_EQ(device.read_some(300), "") << "nothing reached the device";
}

} // namespace
