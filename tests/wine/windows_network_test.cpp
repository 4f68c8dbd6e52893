// The Windows build under Wine on a network serial port served by Debian's
// ser2net, the emulator at the end of the wire behind it: the session says
// what the Linux build says on its own such port (CR LF at the line ends)
// and the device receives the same bytes. Its socket ends every wait at
// the deadline, tries a name's addresses in staggered turns and leaves a
// lookup that does not end, as the Linux build's does.
#include "common/device_timing.h"
#include "serial/network_port.h"
#include "tests/support/hostile_server.h"
#include "tests/support/served_device.h"
#include "tests/support/silent_listener.h"
#include "tests/support/temp_folder.h"
#include "tests/wine/wine_host.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>

namespace {

using WindowsNetwork = ser2net_test;

const std::string EXAMPLES = std::string(BRINDLE_SOURCE_DIR) + "/examples";

struct network_run {
    program_result host;
    std::string received;
    std::string name; // the port's network name
};

template <typename Run>
network_run run_on_network(Run run)
{
    network_run result;
    served_device served({.way = route::rfc2217});
    EXPECT_TRUE(served.ready()) << served.failure();
    if (!served.ready())
        return result;
    result.name = served.port_name();
    const std::string input = "configure " + EXAMPLES + "/station.cfg\nrules " + EXAMPLES + "/station.rul\nconnect " +
                              result.name + "\nserialtest 1\ndownload\nexit\n";
    result.host = run(input);
    result.received = served.device.received();
    return result;
}

std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST_F(WindowsNetwork, ConnectsAndDownloadsThroughSer2net)
{
    REQUIRE_WINE();
    const network_run native = run_on_network([](const std::string &input) { return run_brindlehost(input); });
    const network_run windows = run_on_network([](const std::string &input) { return run_wine_host(input); });
    ASSERT_NE(native.host.output.find("Downloading Rules succeeded\n"), std::string::npos) << native.host.output;
    EXPECT_EQ(windows.host.output, crlf(replaced(native.host.output, native.name, windows.name)));
    EXPECT_EQ(windows.host.status, 0);
    EXPECT_TRUE(windows.received == native.received) << "the devices received other bytes";
}

using namespace std::chrono_literals;
using run_clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What Wine takes to start a program, beyond the program's own time.
constexpr milliseconds WINE_START{10000};

TEST(WindowsSocket, EveryCommandEndsWithinItsWaitsWhateverTheServerKeepsSending)
{
    REQUIRE_WINE();
    const device_timing timing;
    struct row {
        hostile_script script;
        const char *scheme;
        int32_t waits; // the command's documented waits, summed
        std::string told;
    };
    const row rows[] = {
        {hostile_script::raw_flood, "tcp",
         NETWORK_CONNECT_MS + NETWORK_FIRST_WORD_MS + timing.drain_limit_ms + timing.drain_read_ms +
             timing.version_reply_ms + NETWORK_CLOSE_MS,
         "did not receive the Brindlebox prompt!"},
        {hostile_script::notify_flood_answering, "rfc2217",
         NETWORK_CONNECT_MS + NETWORK_FIRST_WORD_MS + 3 * NETWORK_ANSWER_MS + NETWORK_SPEED_SETTLE_MS +
             timing.drain_limit_ms + timing.version_reply_ms + NETWORK_CLOSE_MS,
         "did not receive the Brindlebox prompt!"},
    };
    for (const row &r : rows) {
        hostile_server server(r.script);
        ASSERT_TRUE(server.ready());
        const std::string name = std::string(r.scheme) + "://127.0.0.1:" + std::to_string(server.port());
        SCOPED_TRACE(name);
        const milliseconds allowed = milliseconds(r.waits) + 1000ms + WINE_START;
        // Traced, so that the reader is the slower one (see the Linux test).
        temp_folder dir;
        const auto start = run_clock::now();
        const program_result run = run_wine_host("", 0, "", static_cast<int>(allowed.count() / 1000) * 3,
                                                 {"--trace", dir.file("trace"), "-e", "connect " + name});
        EXPECT_LT(run_clock::now() - start, allowed);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(r.told), std::string::npos) << run.output;
    }
}

// A listener on 127.0.0.1 that tells the first byte of the connection it
// takes.
class byte_listener {
  public:
    byte_listener()
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
            listen(fd_, 8) == 0 && getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &size) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~byte_listener()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    byte_listener(const byte_listener &) = delete;
    byte_listener &operator=(const byte_listener &) = delete;

    bool ready() const { return port_ != 0; }
    uint16_t port() const { return port_; }

    // The first byte of the next connection, or "" when none came within
    // the time.
    std::string take_byte(int timeout_ms)
    {
        pollfd watch{fd_, POLLIN, 0};
        if (poll(&watch, 1, timeout_ms) <= 0)
            return "";
        const int taken = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        char byte = 0;
        pollfd readable{taken, POLLIN, 0};
        const bool got = taken >= 0 && poll(&readable, 1, timeout_ms) > 0 && recv(taken, &byte, 1, 0) == 1;
        if (taken >= 0)
            close(taken);
        return got ? std::string(1, byte) : "";
    }

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

TEST(WindowsSocket, EveryAddressOfANameIsTriedInStaggeredTurnsWithinOneBound)
{
    REQUIRE_WINE();
    silent_listener silent;
    byte_listener live;
    ASSERT_TRUE(silent.ready() && live.ready());
    // The probe gives the name 2 s: the live address after a silent one
    // is taken a quarter second after it, long before.
    struct row {
        std::vector<uint16_t> ports;
        std::string outcome; // the probe's line, its time left off
        bool reaches_live;
    };
    const row rows[] = {
        {{silent.port(), live.port()}, "connected", true},
        {{silent.port(), silent.port()}, "failed timeout 10060", false},
    };
    for (const row &r : rows) {
        std::vector<std::string> args{"connect"};
        for (uint16_t port : r.ports)
            args.push_back(std::to_string(port));
        SCOPED_TRACE(args[1] + " " + args[2]);
        const program_result run = run_net_probe(args);
        std::smatch found;
        const std::regex line("^(.*) ([0-9]+)\r?\n$");
        ASSERT_TRUE(std::regex_match(run.output, found, line)) << run.output;
        EXPECT_EQ(found[1].str(), r.outcome);
        EXPECT_LT(std::stol(found[2].str()), r.reaches_live ? 1500 : 3000) << run.output;
        EXPECT_EQ(live.take_byte(r.reaches_live ? 5000 : 100), r.reaches_live ? "v" : "");
    }
}

TEST(WindowsSocket, ALookupThatDoesNotEndIsLeftAtTheBound)
{
    REQUIRE_WINE();
    // The lookup is given 500 ms; its resolver answers after 3 s, into
    // memory of its own.
    const program_result waited = run_net_probe({"stalled-lookup"});
    std::smatch found;
    ASSERT_TRUE(std::regex_match(waited.output, found, std::regex("^lookup_timeout ([0-9]+)\r?\nuntouched\r?\n$")))
        << waited.output;
    EXPECT_LT(std::stol(found[1].str()), 2000);
    EXPECT_EQ(waited.status, 0);
    // A program that ends meanwhile is not held by the lookup.
    const auto start = run_clock::now();
    const program_result left = run_net_probe({"stalled-lookup", "leave"});
    EXPECT_TRUE(std::regex_match(left.output, std::regex("^lookup_timeout [0-9]+\r?\n$"))) << left.output;
    EXPECT_EQ(left.status, 0);
    EXPECT_LT(run_clock::now() - start, WINE_START + 2500ms);
}

} // namespace
