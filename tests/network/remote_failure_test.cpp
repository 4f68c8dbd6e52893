// A network serial port that cannot be had, or is lost: a port that cannot
// be opened ends the command with a message naming the port and why
// (after -e, status 1; no final lines, no pause), while a connection lost
// in the middle of the work takes the road of an unplugged adapter (the
// final lines, the pause, an abnormal end) and never reports success.
#include "tests/network/loopback_socket.h"
#include "tests/support/live_session.h"
#include "tests/support/served_device.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using RemoteFailure = ser2net_test;
using run_clock = std::chrono::steady_clock;

const std::string EXAMPLES = std::string(BRINDLE_SOURCE_DIR) + "/examples";

std::string loopback(const char *scheme, uint16_t port)
{
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
}

// What `connect` prints when the port cannot be opened for the reason.
std::string open_failure(const std::string &name, const std::string &reason)
{
    return "Connecting at 19200...\n\a\aError: cannot open COM port " + name + ": " + reason +
           "\n\a\aError: could not open COM port " + name + "\n";
}

// The words of a failed open that names COM1 mapped to a network name.
std::string mapped(const std::string &reason, const std::string &network_name)
{
    return reason + " (COM1 stands for " + network_name + ", as BRINDLE_COM1 says)";
}

void expect_failed_open(const program_result &run)
{
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(run.output.find("Return code"), std::string::npos) << "an open that failed ended as a lost port";
}

TEST_F(RemoteFailure, APortThatCannotBeOpenedEndsTheCommand)
{
    // A relay in front of a listener of the test's own that never says a
    // word: turned to refusing, to closing at once, or relaying to silence.
    tcp_listener silent;
    tcp_relay gate(silent.port(), 0ms);
    ASSERT_TRUE(gate.ready());
    const uint16_t port = gate.port();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    pty_relay raw_wire;
    sim_device raw_device({"--device", raw_wire.device_path()});
    ASSERT_TRUE(raw_device.started());
    ser2net_server raw_server({.device = raw_wire.host_path(), .accepter = ser2net_accepter::raw_tcp});
    ASSERT_TRUE(raw_server.started()) << raw_server.failure();
    const std::string raw_name = loopback("rfc2217", raw_server.port());

    const std::string nobody_there = ": is the server running there, and are its host and port right?)";
    const std::string no_telnet = "does not take line settings (RFC 2217): set its port up with telnet(rfc2217), or "
                                  "name it tcp://";
    struct row {
        const char *what;
        tcp_relay::admission gate;
        std::string port_word;    // what connect is given
        std::string network_name; // what BRINDLE_COM1 holds, if used
        std::string reason;
    };
    const row rows[] = {
        {"refused, rfc2217 as COM1", tcp_relay::admission::refuse, "COM1", loopback("rfc2217", port),
         mapped("Connection refused (" + address + nobody_there, loopback("rfc2217", port))},
        {"refused, tcp", tcp_relay::admission::refuse, loopback("tcp", port), "",
         "Connection refused (" + address + nobody_there},
        {"closed at once, rfc2217", tcp_relay::admission::close, loopback("rfc2217", port), "",
         address + " closed the connection"},
        {"closed at once, tcp as COM1", tcp_relay::admission::close, "COM1", loopback("tcp", port),
         mapped(address + " closed the connection", loopback("tcp", port))},
        {"no Telnet answer", tcp_relay::admission::relay, loopback("rfc2217", port), "",
         "the server at " + address + " " + no_telnet},
        {"rfc2217 at a raw ser2net port", tcp_relay::admission::relay, raw_name, "",
         "the server at 127.0.0.1:" + std::to_string(raw_server.port()) + " " + no_telnet},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(gate.admit(r.gate));
        std::vector<std::pair<std::string, std::string>> env;
        if (!r.network_name.empty())
            env.emplace_back("BRINDLE_COM1", r.network_name);
        const auto start = run_clock::now();
        const program_result run = run_host_joined({"-e", "connect " + r.port_word}, "", env, 60);
        // A server that keeps silent is given up within seconds.
        EXPECT_LT(run_clock::now() - start, 20s);
        EXPECT_EQ(run.output, open_failure(r.port_word, r.reason));
        expect_failed_open(run);
    }

    // The resolver's words vary from system to system.
    const std::string unknown = "rfc2217://nosuch.invalid:2000";
    const program_result run = run_host_joined({"-e", "connect " + unknown}, "", {}, 60);
    const std::string head =
        "Connecting at 19200...\n\a\aError: cannot open COM port " + unknown + ": cannot find host nosuch.invalid: ";
    const std::string tail = "\n\a\aError: could not open COM port " + unknown + "\n";
    EXPECT_EQ(run.output.rfind(head, 0), 0u) << run.output;
    EXPECT_TRUE(run.output.size() > head.size() + tail.size() &&
                run.output.compare(run.output.size() - tail.size(), tail.size(), tail) == 0)
        << run.output;
    expect_failed_open(run);
}

// A name reaches the resolver whole: a host name of 253 characters (the
// longest there is, from BRINDLE_COM1: a typed line has no room for it),
// an IPv6 zone as typed and as a URI writes it. None of these is there.
TEST(RemoteNames, ALongHostNameOrAZoneIsLookedUpAsWritten)
{
    const std::string longest = std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
                                std::string(53, 'd') + ".invalid";
    const std::string mapped_name = "rfc2217://" + longest + ":2000";
    struct row {
        std::string port_word;
        std::string network_name; // BRINDLE_COM1, if used
        std::string host;         // as the message names it
    };
    const row rows[] = {
        {"COM1", mapped_name, longest},
        {"rfc2217://[fe80::1%nosuch0]:2000", "", "fe80::1%nosuch0"},
        {"tcp://[fe80::1%25nosuch0]:2000", "", "fe80::1%nosuch0"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.port_word);
        std::vector<std::pair<std::string, std::string>> env;
        if (!r.network_name.empty())
            env.emplace_back("BRINDLE_COM1", r.network_name);
        const program_result run = run_host_joined({"-e", "connect " + r.port_word}, "", env, 60);
        // The resolver's words vary from system to system.
        const std::string head = "Connecting at 19200...\n\a\aError: cannot open COM port " + r.port_word +
                                 ": cannot find host " + r.host + ": ";
        const std::string tail =
            (r.network_name.empty() ? "" : " (COM1 stands for " + r.network_name + ", as BRINDLE_COM1 says)") +
            "\n\a\aError: could not open COM port " + r.port_word + "\n";
        EXPECT_EQ(run.output.rfind(head, 0), 0u) << run.output;
        EXPECT_TRUE(run.output.size() > head.size() + tail.size() &&
                    run.output.compare(run.output.size() - tail.size(), tail.size(), tail) == 0)
            << run.output;
        expect_failed_open(run);
    }
}

// ser2net serves one client: another one is told so and turned away, and
// the utility says what the server said. Each attempt must say it: the
// words come with the server's close, which may race the utility's own
// first bytes.
TEST_F(RemoteFailure, ASecondClientIsToldThePortIsInUse)
{
    for (route way : {route::rfc2217, route::raw_tcp}) {
        SCOPED_TRACE(way == route::rfc2217 ? "rfc2217" : "tcp");
        served_device served({.way = way});
        ASSERT_TRUE(served.ready()) << served.failure();
        tcp_end first = tcp_end::connect_to(served.server->port());
        ASSERT_TRUE(first.connected());
        first.read_until_quiet(500, 100); // the offers, on telnet
        for (int attempt = 0; attempt < 5; ++attempt) {
            SCOPED_TRACE("attempt " + std::to_string(attempt + 1));
            const program_result run = run_host_joined({"-e", "connect 1"}, "", {served.env(1)}, 60);
            EXPECT_EQ(run.output.rfind("Connecting at 19200...\n\a\aError: cannot open COM port COM1: ", 0), 0u)
                << run.output;
            EXPECT_NE(run.output.find("Port already in use"), std::string::npos) << run.output;
            EXPECT_NE(run.output.find("\a\aError: could not open COM port COM1\n"), std::string::npos) << run.output;
            expect_failed_open(run);
        }
        // The first client still has the device, which heard nothing of
        // the one turned away.
        first.send("version\r");
        std::string reply;
        for (int i = 0; i < 30 && reply.find("Brindl> ") == std::string::npos; ++i)
            reply += first.read_some(100);
        EXPECT_NE(reply.find("Brindl> "), std::string::npos) << reply;
        EXPECT_EQ(served.device.received(), "version\r");
    }
}

// The text as a regular expression that matches it alone.
std::string literally(const std::string &text)
{
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, "\\$&");
}

// The number of lines in a file the device appends to.
size_t line_count(const std::string &path)
{
    const std::string text = read_file(path);
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The network lost while the wire is busy: the utility tells the loss,
// gives its final lines, pauses and ends abnormally, and nothing is said
// to have succeeded.
TEST_F(RemoteFailure, AConnectionCutInTheMiddleOfTheWorkIsALostPort)
{
    struct row {
        const char *what;
        route way;
        std::string log_option; // the device's log of packets or records
        std::string before;     // up to the work
        std::string work;       // the work the cut falls into
        size_t lines;           // logged lines before the cut
    };
    const std::string files = "configure " + EXAMPLES + "/station.cfg\nrules " + EXAMPLES + "/station.rul\n";
    const row rows[] = {
        {"download, rfc2217", route::rfc2217, "--dl-log", files + "connect 1\n", "download\n", 4},
        {"download, tcp", route::raw_tcp, "--dl-log", files + "connect 1\n", "download\n", 4},
        {"firmware update", route::rfc2217, "--fw-log", "", "firmware 1 " + EXAMPLES + "/firmware.hex\ny\n\n", 10},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        temp_folder dir;
        const std::string log = dir.file("device.log");
        // The network's delay stretches the work, so the cut falls well
        // within it.
        served_device served({.way = r.way, .delay = 20ms}, {r.log_option, log});
        ASSERT_TRUE(served.ready()) << served.failure();
        live_session host(JOINED_HOST_SHELL, joined_host_args({}), {served.env(1)});
        host.send(r.before);
        if (!r.before.empty()) {
            ASSERT_TRUE(host.wait_for("Connected at 19200\n")) << host.output();
        }
        host.send(r.work);
        for (int i = 0; i < 3000 && line_count(log) < r.lines; ++i)
            std::this_thread::sleep_for(5ms);
        ASSERT_GE(line_count(log), r.lines) << host.output();
        served.net->cut();
        ASSERT_TRUE(host.wait_for("Return code 26, system error code ")) << host.output();
        const auto told = run_clock::now();
        const program_result run = host.finish(60);
        EXPECT_EQ(run.status, -1) << "not an abnormal end: " << run.output;
        EXPECT_LT(run_clock::now() - told, 30s) << "it did not end by itself";
        EXPECT_EQ(run.output.find("succeeded"), std::string::npos) << run.output;
        // The loss is told with the port's name and what it stands for;
        // whether a read or a write met it depends on the moment.
        const std::regex told_loss("\a\aError: could not (read|write) on COM port COM1: [^\n]+ \\(COM1 stands for " +
                                   literally(served.port_name()) +
                                   ", as BRINDLE_COM1 says\\)\nReturn code 26, system error code -?[0-9]+\n$");
        EXPECT_TRUE(std::regex_search(run.output, told_loss)) << run.output;
    }
}

} // namespace
