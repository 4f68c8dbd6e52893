// Servers that misbehave: one that never stops sending is left at the end
// of each wait, so every command ends within the sum of its waits; one
// that closes before the device's first reply (a web page at a mistyped
// port) fails the open with its words, never as a lost device; and an
// open that a server refuses is named for what the server did.
#include "common/device_timing.h"
#include "serial/network_port.h"
#include "tests/support/hostile_server.h"
#include "tests/support/served_device.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using run_clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string FIRMWARE = std::string(BRINDLE_SOURCE_DIR) + "/examples/firmware.hex";

std::string address(const hostile_server &server)
{
    return "127.0.0.1:" + std::to_string(server.port());
}

// The waits each command documents, summed, and the second the deadline
// tests allow beyond them.
milliseconds bound(std::initializer_list<int32_t> waits)
{
    int64_t total = 1000;
    for (int32_t wait : waits)
        total += wait;
    return milliseconds(total);
}

struct timed_run {
    program_result run;
    milliseconds took{};
};

timed_run run_against(const std::vector<std::string> &args, const std::string &input, milliseconds allowed)
{
    const auto start = run_clock::now();
    // A run that holds on is killed well after its bound: the test fails
    // instead of hanging.
    const int give_up = static_cast<int>(allowed.count() / 1000) * 3 + 10;
    timed_run timed{run_host_joined(args, input, {}, give_up), {}};
    timed.took = std::chrono::duration_cast<milliseconds>(run_clock::now() - start);
    return timed;
}

TEST(HostileServer, EveryCommandEndsWithinItsWaitsWhateverTheServerKeepsSending)
{
    const device_timing timing;
    // The open: the connection, the server's first word; an RFC 2217
    // server's answers to the options and to the line's settings.
    const milliseconds raw_open = bound({NETWORK_CONNECT_MS, NETWORK_FIRST_WORD_MS});
    struct row {
        const char *what;
        hostile_script script;
        const char *scheme;
        bool firmware;
        milliseconds allowed;
        std::string told; // what the run says
    };
    const row rows[] = {
        {"connect, raw flood", hostile_script::raw_flood, "tcp", false,
         raw_open + bound({timing.drain_limit_ms, timing.drain_read_ms, timing.version_reply_ms, NETWORK_CLOSE_MS}),
         "\n\a\aError: did not receive the Brindlebox prompt!\nExpected: Brindlebox\nGot: length 200 (0xc8):\n"},
        {"firmware, raw flood", hostile_script::raw_flood, "tcp", true,
         raw_open + bound({timing.drain_limit_ms, timing.drain_read_ms, timing.echo_first_byte_ms,
                           timing.firmware_echo_rest_ms, timing.firmware_prompt_ms, timing.firmware_prompt_rest_ms,
                           NETWORK_CLOSE_MS}),
         "\n\a\aError: did not receive the Brindlebox Firmware prompt!\n"},
        {"connect, notifications after the speed", hostile_script::notify_flood, "rfc2217", false,
         raw_open + bound({NETWORK_ANSWER_MS, NETWORK_ANSWER_MS}),
         "the server did not answer the setting of the line speed within 3 s\n"},
        {"firmware, notifications after the speed", hostile_script::notify_flood, "rfc2217", true,
         raw_open + bound({NETWORK_ANSWER_MS, NETWORK_ANSWER_MS}),
         "the server did not answer the setting of the line speed within 3 s\n"},
        {"connect, notifications between the answers", hostile_script::notify_flood_answering, "rfc2217", false,
         raw_open + bound({NETWORK_ANSWER_MS, NETWORK_ANSWER_MS, NETWORK_SPEED_SETTLE_MS, NETWORK_ANSWER_MS,
                           timing.drain_limit_ms, timing.version_reply_ms, NETWORK_CLOSE_MS}),
         "\n\a\aError: did not receive the Brindlebox prompt!\nExpected: Brindlebox\nGot: length 0 (0x0):\n"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        hostile_server server(r.script);
        ASSERT_TRUE(server.ready());
        const std::string name = std::string(r.scheme) + "://" + address(server);
        const std::string command = r.firmware ? "firmware " + name + " " + FIRMWARE : "connect " + name;
        // Traced, as an operator looking into it would: each look at the
        // socket costs a line then, and the server keeps well ahead of
        // the reader, as a fast one does of a slow machine.
        temp_folder dir;
        const timed_run timed = run_against({"--trace", dir.file("trace"), "-y", "-e", command}, "\n", r.allowed);
        EXPECT_LT(timed.took, r.allowed) << timed.run.output;
        EXPECT_EQ(timed.run.status, 1) << timed.run.output;
        EXPECT_NE(timed.run.output.find(r.told), std::string::npos) << timed.run.output;
        EXPECT_EQ(timed.run.output.find("Return code"), std::string::npos) << timed.run.output;
    }
}

// What a failed open prints after the command's own first lines.
std::string failed_open(const std::string &name, const std::string &reason)
{
    return "\a\aError: cannot open COM port " + name + ": " + reason + "\n\a\aError: could not open COM port " + name +
           "\n";
}

TEST(HostileServer, AServerThatClosesBeforeTheFirstReplyFailsTheOpenWithItsWords)
{
    hostile_server server(hostile_script::answer_and_close);
    ASSERT_TRUE(server.ready());
    const std::string said =
        address(server) + " closed the connection, saying \"HTTP/1.1 400 Bad Request Content-Length: 0\"";
    const std::string tcp = "tcp://" + address(server);
    const std::string rfc2217 = "rfc2217://" + address(server);
    struct row {
        std::string command;
        std::string output;
    };
    const row rows[] = {
        // The version request brings the answer and the close.
        {"connect " + tcp, "Connecting at 19200...\n" + failed_open(tcp, said)},
        {"connect " + rfc2217, "Connecting at 19200...\n" + failed_open(rfc2217, said)},
        // The interrupt does, before the reset is sent.
        {"firmware " + tcp + " " + FIRMWARE,
         "\a\aWarning: port " + tcp +
             " is a raw TCP port, whose server keeps its own line speed: the update works only when it runs at "
             "19200\n\a\aWARNING! This will alter the Brindlebox firmware!\nDo you want to continue (n or y)? [n]: "
             "y\n" +
             failed_open(tcp, said) + "Error: Firmware update failed!\n\tTry again!\n"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.command);
        const program_result run = run_host_joined({"-y", "-e", r.command}, "", {}, 60);
        EXPECT_EQ(run.output, r.output);
        EXPECT_EQ(run.status, 1);
    }
}

TEST(HostileServer, AnOpenTheServerRefusesIsNamedForWhatTheServerDid)
{
    struct row {
        hostile_script script;
        const char *scheme;
        std::string reason; // after the address
    };
    const row rows[] = {
        {hostile_script::refuse_binary, "rfc2217",
         " refuses binary mode (Telnet TRANSMIT-BINARY), without which the device's bytes could be changed on the "
         "way"},
        // It is there, and took the connection: no hint about a wrong host or port.
        {hostile_script::reset_at_once, "tcp", " closed the connection"},
        {hostile_script::reset_at_once, "rfc2217", " closed the connection"},
    };
    for (const row &r : rows) {
        hostile_server server(r.script);
        ASSERT_TRUE(server.ready());
        const std::string name = std::string(r.scheme) + "://" + address(server);
        SCOPED_TRACE(name);
        const std::string reason =
            (r.script == hostile_script::refuse_binary ? "the server at " : "") + address(server) + r.reason;
        const program_result run = run_host_joined({"-e", "connect " + name}, "", {}, 60);
        EXPECT_EQ(run.output, "Connecting at 19200...\n" + failed_open(name, reason));
        EXPECT_EQ(run.status, 1);
    }
}

} // namespace
