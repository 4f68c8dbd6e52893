// The download transfer and the download command in this process, over
// the real serial layer on a pseudo-terminal whose other side the test
// plays as the device.
#include "device/download.h"

#include "tests/support/tested_session.h"
#include "config/device_config.h"
#include "rules/rule_entry.h"
#include "device/connection.h"
#include "serial/serial_port.h"
#include "tests/support/console_capture.h"
#include "tests/support/environment.h"
#include "tests/support/line_peer.h"
#include "tests/support/session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// The working images, as the download command hands them over.
dwn_images working_images()
{
    // Built from the live session on every call, so a fill_rules or rule_count change made before
    // the call is exactly what gets sent. The rule count comes from the configuration, not from
    // the table, which is how a count of 31 can reach the download.
    return {reinterpret_cast<const uint8_t *>(&tested.config),
            static_cast<int32_t>(sizeof tested.config),
            reinterpret_cast<const uint8_t *>(tested.rule_table.data()),
            tested.config.rule_count,
            rule_limit,
            static_cast<int32_t>(sizeof(rule_entry))};
}

// A rule returns this to leave a send unanswered. run then reads the next packet while the send
// counter keeps growing.
constexpr int NO_ANSWER = -1;

// Answer to the send-th send (from 1) of packet number (from 1).
using answer_rule = std::function<int(int number, int send)>;

// Ignores both numbers. Every packet is accepted on its first send, so sends and accepted end up
// equal.
int always_ack(int, int)
{
    return DWN_ACK;
}

// The device of a download on a pseudo-terminal: reads the download
// command line, if asked to, then packets, and answers each as the rule
// says. Records every send.
class packet_device {
  public:
    bool ready() const { return line_.ready(); }
    const std::string &slave_path() const { return line_.path(); }

    // The rule is moved into the script that line_peer plays. expect_command is true only when the
    // download command line comes before the packets, as it does when the shell runs the command.
    // Direct calls to dwn_write_pkt or dwn_download pass false.
    void start(answer_rule rule, bool expect_command)
    {
        line_.play(
            [this, rule = std::move(rule), expect_command](line_peer &line) { run(line, rule, expect_command); });
    }
    // Called once the utility is done: the device stops waiting for packets.
    void finish() { line_.finish(); }

    // What the utility has sent so far, read without a script.
    std::string pending(int timeout_ms) { return line_.read_until_quiet(timeout_ms, timeout_ms); }

    // Filled by the script only when expect_command is set, and read by tests after finish.
    std::string command;         // bytes before the first packet
    std::vector<bytes> sends;    // every packet as received, resends included
    std::vector<bytes> accepted; // the packets answered with ACK

  private:
    // The first byte of a packet may wait 10 s and every later byte 1 s. A timeout on either
    // length byte ends the script, and a timeout inside the body keeps the short packet.
    void run(line_peer &line, const answer_rule &rule, bool expect_command)
    {
        if (expect_command)
            command = line.read_line(3000);
        int number = 1;
        int send = 0;
        for (;;) {
            int high = line.read_byte(10000);
            int low = high < 0 ? -1 : line.read_byte(1000);
            if (low < 0)
                return;
            bytes packet{static_cast<uint8_t>(high), static_cast<uint8_t>(low)};
            // The two leading bytes form a big-endian length that counts the whole packet, header
            // and CRC included. For example, the bytes 0 and 64 give a 64-byte configuration
            // packet: 2 length bytes, 60 payload bytes and 2 CRC bytes.
            size_t length = static_cast<size_t>(high) * 256 + static_cast<size_t>(low);
            while (packet.size() < length) {
                int byte = line.read_byte(1000);
                if (byte < 0)
                    break;
                packet.push_back(static_cast<uint8_t>(byte));
            }
            sends.push_back(packet);
            ++send;
            // number counts accepted packets from 1. send counts the tries of that number from 1
            // and restarts after each ACK.
            int reply = rule(number, send);
            if (reply == NO_ANSWER)
                continue;
            if (!line.send(std::string(1, static_cast<char>(reply))))
                return;
            // A NAK or a foreign byte leaves number unchanged, so the next packet read is taken as
            // a resend of the same one.
            if (reply != DWN_ACK)
                continue;
            accepted.push_back(packet);
            ++number;
            send = 0;
            // The finish packet is 21 bytes: the 2 length bytes, 17 header bytes starting with the
            // finish name, and 2 CRC bytes. Stopping here lets finish return without waiting out
            // the 10 s timeout.
            if (packet.size() == 21 && std::memcmp(packet.data() + 2, "-cestfini-", 10) == 0)
                return;
        }
    }

    line_peer line_;
};

// Drops the 2 length bytes and the 2 trailing CRC bytes, so the packet must hold at least 4 bytes.
bytes payload_of(const bytes &packet)
{
    return bytes(packet.begin() + 2, packet.end() - 2);
}

// Shows 17 header bytes as text. For example, "conf........904.." is the name, zero padding, and
// the image size written in digits.
std::string header_text(const bytes &packet)
{
    // name and size fields, zero bytes shown as '.'
    std::string text;
    for (size_t i = 2; i < 19 && i < packet.size(); ++i)
        text.push_back(packet[i] == 0 ? '.' : static_cast<char>(packet[i]));
    return text;
}

// Each test starts from the default configuration with an empty table, nothing processed, and
// connected set to 1. COM7 is mapped to this fixture's peer and opened. Tests that need their own
// device close that port and open COM8 on a fresh packet_device.
class DownloadTransfer : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.ready());
        com7.emplace(7, peer.slave_path());
        std::snprintf(port_name, sizeof port_name, "COM7");
        tested.config = default_config;
        tested.rule_table = {};
        tested.config_processed = 0;
        tested.rules_processed = 0;
        std::string opened = capture_output([] { ASSERT_EQ(open_port("COM7", 19200), 0); });
        ASSERT_EQ(opened, "");
        connected = 1;
    }
    void TearDown() override
    {
        // The device is told to stop before the port closes, so its script is not left waiting on
        // a line that has gone away.
        peer.finish();
        close_port();
        connected = 0;
        tested.config_processed = 0;
        tested.rules_processed = 0;
        com7.reset();
    }

    // Fills the table with a byte pattern and sets the count.
    static void fill_rules(int count)
    {
        // Fills all 30 records, not only count of them, with the pattern i*7+3 (3, 10, 17, ...).
        // Bytes beyond the count are therefore nonzero, and sending too many would show up as a
        // mismatch.
        auto *table = reinterpret_cast<uint8_t *>(tested.rule_table.data());
        for (size_t i = 0; i < sizeof tested.rule_table; ++i)
            table[i] = static_cast<uint8_t>(i * 7 + 3);
        tested.config.rule_count = static_cast<uint16_t>(count);
    }

    packet_device peer;
    std::optional<port_mapping> com7;
};

// answers[send - 1] is the reply to each try. Five NAKs give -6 with no message. A foreign byte
// gives -5 and a message, and there is no resend after it.
TEST_F(DownloadTransfer, ResendsUntilAcknowledgedOrFiveNaks)
{
    struct row {
        const char *what;
        std::vector<int> answers; // to the successive sends
        int32_t result;
        const char *output;
    } rows[] = {
        {"ack", {DWN_ACK}, 9, ""},
        {"one nak", {DWN_NAK, DWN_ACK}, 9, ""},
        {"four naks", {DWN_NAK, DWN_NAK, DWN_NAK, DWN_NAK, DWN_ACK}, 9, ""},
        {"five naks", {DWN_NAK, DWN_NAK, DWN_NAK, DWN_NAK, DWN_NAK}, -6, ""},
        {"foreign byte", {0x41}, -5, "\a\aError: reading ack or nak: got 0x41\n"},
        {"foreign after nak", {DWN_NAK, 0xFF}, -5, "\a\aError: reading ack or nak: got 0xff\n"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        packet_device device;
        ASSERT_TRUE(device.ready());
        port_mapping com8(8, device.slave_path());
        close_port();
        ASSERT_EQ(open_port("COM8", 19200), 0);
        std::vector<int> answers = r.answers;
        device.start([answers](int, int send) { return answers[static_cast<size_t>(send - 1)]; }, false);

        uint8_t packet[9] = {0, 0, 'a', 'b', 'c', 'd', 'e', 0x77, 0x77};
        int32_t result = 0;
        std::string output = capture_output([&] { result = dwn_write_pkt(packet, 9); });
        close_port();
        device.finish();

        EXPECT_EQ(result, r.result);
        EXPECT_EQ(output, r.output);
        ASSERT_EQ(device.sends.size(), r.answers.size());
        bytes sealed(packet, packet + 9);
        // The CRC taken over the whole sealed packet, its own CRC bytes included, comes out 0.
        // This is the check a receiver can use.
        EXPECT_EQ(dwn_crc(DWN_CRC_START, sealed.data(), 9), 0);
        for (const bytes &sent : device.sends)
            EXPECT_EQ(sent, sealed) << "every send carries the same sealed packet";
    }
}

// The 904-byte configuration makes 15 packets of 60 payload bytes plus one of 4, which gives sizes
// 64 and 8. Rules go as count*28 bytes: 30 rules make 840 bytes in 14 packets, 1 rule makes one
// packet, and 0 rules make none. The total is 1+16+1+n+1 packets.
TEST_F(DownloadTransfer, SendsBothImagesInPacketsOfSixtyBytes)
{
    struct row {
        int rules;
        size_t rule_packets;
        const char *rules_header;
    } rows[] = {
        {0, 0, "rules.......0...."},
        {1, 1, "rules.......28..."},
        {30, 14, "rules.......840.."},
    };
    // These two edits make the configuration image differ from the defaults at its first and last
    // bytes, so a short or stale image would fail the comparison.
    tested.config.station_call[0] = 'Q';       // differs from the defaults
    tested.config.subst_paths[7].count = 0x5A; // last byte of the image
    for (const row &r : rows) {
        SCOPED_TRACE(r.rules);
        packet_device device;
        ASSERT_TRUE(device.ready());
        port_mapping com8(8, device.slave_path());
        close_port();
        ASSERT_EQ(open_port("COM8", 19200), 0);
        fill_rules(r.rules);
        device.start(always_ack, false);

        int32_t result = 1;
        std::string output = capture_output([&] { result = dwn_download(working_images()); });
        close_port();
        device.finish();

        EXPECT_EQ(result, 0);
        EXPECT_EQ(output, "Downloading Configuration succeeded\nDownloading Rules succeeded\n");
        const std::vector<bytes> &got = device.accepted;
        ASSERT_EQ(got.size(), 1 + 16 + 1 + r.rule_packets + 1);
        EXPECT_EQ(device.sends.size(), got.size());
        EXPECT_EQ(header_text(got[0]), "conf........904..");

        bytes conf;
        for (size_t i = 1; i <= 16; ++i) {
            EXPECT_EQ(got[i].size(), i < 16 ? 64u : 8u) << "configuration packet " << i;
            bytes part = payload_of(got[i]);
            conf.insert(conf.end(), part.begin(), part.end());
        }
        const auto *image = reinterpret_cast<const uint8_t *>(&tested.config);
        EXPECT_EQ(conf, bytes(image, image + 904));

        EXPECT_EQ(header_text(got[17]), r.rules_header);
        bytes rules;
        for (size_t i = 18; i < 18 + r.rule_packets; ++i) {
            bytes part = payload_of(got[i]);
            rules.insert(rules.end(), part.begin(), part.end());
        }
        const auto *table = reinterpret_cast<const uint8_t *>(tested.rule_table.data());
        EXPECT_EQ(rules, bytes(table, table + r.rules * 28));
        EXPECT_EQ(header_text(got.back()), "-cestfini-.......");
        for (const bytes &packet : got)
            EXPECT_EQ(dwn_crc(DWN_CRC_START, packet.data(), static_cast<int32_t>(packet.size())), 0);
    }
}

// Packet number failing gets 0x3F and every other packet gets an ACK. Each phase has its own
// result, -1 through -5, and its own chain of messages from the packet writer outward. No packet
// is resent after the foreign byte.
TEST_F(DownloadTransfer, FailuresPileUpFromTheInsideOut)
{
    // Packets with three rules (84 bytes): 1 configuration header, 2..17
    // configuration data, 18 rules header, 19 and 20 rules data, 21 finish.
    struct row {
        int failing_packet;
        int32_t result;
        const char *output;
    } rows[] = {
        {1, -1,
         "\a\aError: reading ack or nak: got 0x3f\n"
         "\a\aError: writing Configuration command failed: -5\n"},
        {5, -2,
         "\a\aError: reading ack or nak: got 0x3f\n"
         "\a\aError: writing data pkt: -5\n"
         "\a\aError: writing Configuration file failed: -3\n"},
        {18, -3,
         "Downloading Configuration succeeded\n"
         "\a\aError: reading ack or nak: got 0x3f\n"
         "\a\aError: writing Rules command failed: -5\n"},
        {20, -4,
         "Downloading Configuration succeeded\n"
         "\a\aError: reading ack or nak: got 0x3f\n"
         "\a\aError: writing data pkt: -5\n"
         "\a\aError: writing Rules file failed: -3\n"},
        {21, -5,
         "Downloading Configuration succeeded\n"
         "Downloading Rules succeeded\n"
         "\a\aError: reading ack or nak: got 0x3f\n"
         "\a\aError: error writing finish pkt: -5\n"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.failing_packet);
        packet_device device;
        ASSERT_TRUE(device.ready());
        port_mapping com8(8, device.slave_path());
        close_port();
        ASSERT_EQ(open_port("COM8", 19200), 0);
        fill_rules(3);
        int failing = r.failing_packet;
        device.start([failing](int number, int) { return number == failing ? 0x3F : DWN_ACK; }, false);

        int32_t result = 0;
        std::string output = capture_output([&] { result = dwn_download(working_images()); });
        close_port();
        device.finish();

        EXPECT_EQ(result, r.result);
        EXPECT_EQ(output, r.output);
        EXPECT_EQ(device.sends.size(), static_cast<size_t>(r.failing_packet)) << "nothing after the failure";
    }
}

// The configuration phase still completes (17 sends: its header plus 16 data packets). The count
// of 31 is refused before any rules packet goes out, and the result is -3.
TEST_F(DownloadTransfer, RuleCountBeyondTheTableIsRefusedBeforeTheRulesHeader)
{
    tested.config.rule_count = rule_limit + 1;
    peer.start(always_ack, false);
    int32_t result = 0;
    std::string output = capture_output([&] { result = dwn_download(working_images()); });
    close_port();
    peer.finish();
    EXPECT_EQ(result, -3);
    EXPECT_EQ(output, "Downloading Configuration succeeded\n"
                      "\a\aInternal Error: rule count 31 exceeds the table of 30!\n");
    EXPECT_EQ(peer.sends.size(), 17u);
}

// ---- The download command ----

const char CONF_QUESTION[] = "\a\aWarning: Configuration file has not yet been processed!\n"
                             "Do you want to use the Default Configuration? (yes|no) [no]: ";
// Begins with a newline, which comes right after the configuration prompt when both questions are
// shown.
const char RULES_QUESTION[] = "\n\a\aWarning: Rules file has not yet been processed!\n"
                              "Do you  want to use the Implicit Rule only without specific rules?\n"
                              "(yes|no) [no]: ";
const char TRANSFERRED[] = "Downloading Configuration succeeded\nDownloading Rules succeeded\nDisconnected\n";
const char ABORTED[] = "\a\aDownload Aborted!\n";

// Only an unread part gets its question. Any answer starting with y or Y is accepted, "Yup"
// included. With the default empty table, 19 packets arrive (1+16+1+0+1), and the connection is
// dropped afterwards.
TEST_F(DownloadTransfer, CommandAsksOnlyAboutWhatWasNotRead)
{
    struct row {
        int config_read;
        int rules_read;
        const char *answers;
        std::string shown;
    } rows[] = {
        {1, 1, "", ""},
        {0, 1, "y\n", CONF_QUESTION},
        {1, 0, "Y\n", RULES_QUESTION},
        {0, 0, "yes\nYup\n", std::string(CONF_QUESTION) + RULES_QUESTION},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.answers);
        packet_device device;
        ASSERT_TRUE(device.ready());
        port_mapping com8(8, device.slave_path());
        close_port();
        ASSERT_EQ(open_port("COM8", 19200), 0);
        connected = 1;
        device.start(always_ack, true);
        tested.config_processed = r.config_read;
        tested.rules_processed = r.rules_read;

        session_result run = run_shell_in_process(std::string("download\n") + r.answers, tested);
        device.finish();

        EXPECT_EQ(run.output, startup_text() + "Command> " + r.shown + TRANSFERRED + "Command> \n");
        EXPECT_EQ(device.command, "download\n");
        EXPECT_EQ(device.accepted.size(), 19u);
        EXPECT_EQ(connected, 0);
    }
}

// No device script is running here. Every aborted answer must therefore leave the port silent and
// still open, and the session still connected. A leading blank before y counts as a refusal.
TEST_F(DownloadTransfer, AnythingButALeadingYAbortsAndKeepsTheConnection)
{
    struct row {
        const char *answers;
        std::string shown;
    } rows[] = {
        {"n\n", std::string(CONF_QUESTION) + ABORTED},
        {"\n", std::string(CONF_QUESTION) + ABORTED},
        {" y\n", std::string(CONF_QUESTION) + ABORTED},
        {"no way\n", std::string(CONF_QUESTION) + ABORTED},
        {"y\nn\n", std::string(CONF_QUESTION) + RULES_QUESTION + ABORTED},
        {"y\n ye\n", std::string(CONF_QUESTION) + RULES_QUESTION + ABORTED},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.answers);
        session_result run = run_shell_in_process(std::string("download\n") + r.answers, tested);
        EXPECT_EQ(run.output, startup_text() + "Command> " + r.shown + "Command> \n");
        EXPECT_EQ(connected, 1);
        EXPECT_TRUE(port_is_open());
    }
    EXPECT_EQ(peer.pending(200), "") << "nothing reached the device";
}

// End of input at either question prints a newline, aborts, and ends the shell with status 1. The
// connection remains.
TEST_F(DownloadTransfer, EndOfInputAtAQuestionAborts)
{
    session_result first = run_shell_in_process("download\n", tested);
    EXPECT_EQ(first.output, startup_text() + "Command> " + CONF_QUESTION + "\n" + ABORTED + "Command> \n");
    EXPECT_EQ(first.status, 1);

    session_result second = run_shell_in_process("download\nyes\n", tested);
    EXPECT_EQ(second.output,
              startup_text() + "Command> " + CONF_QUESTION + RULES_QUESTION + "\n" + ABORTED + "Command> \n");
    EXPECT_EQ(connected, 1);
}

// An abort sets neither processed flag. So the repeated download (the "." line) asks the
// configuration question again, and then the rules question, before transferring.
TEST_F(DownloadTransfer, RepeatAfterAnAbortedDownloadAsksAgain)
{
    peer.start(always_ack, true);
    session_result run = run_shell_in_process("download\nn\n.\ny\ny\n", tested);
    peer.finish();
    EXPECT_EQ(run.output, startup_text() + "Command> " + CONF_QUESTION + ABORTED + "Command> " + CONF_QUESTION +
                              RULES_QUESTION + TRANSFERRED + "Command> \n");
    EXPECT_EQ(peer.command, "download\n");
    EXPECT_EQ(peer.accepted.size(), 19u);
}

// The middle of the first error line is the system's error text, which can vary, so only its start
// and end are compared.
TEST_F(DownloadTransfer, FailedCommandWriteStopsAndKeepsTheConnection)
{
    // The port has gone from under the connection: the write fails.
    close_port();
    tested.config_processed = 1;
    tested.rules_processed = 1;
    session_result run = run_shell_in_process("download\n", tested);
    const std::string head = startup_text() + "Command> \a\aError: wrote 0 of 9, got error on port COM7: ";
    const std::string tail = "\n\a\aError: wrote Download command, got error on port COM7\nCommand> \n";
    ASSERT_GE(run.output.size(), head.size() + tail.size());
    EXPECT_EQ(run.output.substr(0, head.size()), head);
    EXPECT_EQ(run.output.substr(run.output.size() - tail.size()), tail);
    EXPECT_EQ(run.output.find("Disconnected"), std::string::npos);
    EXPECT_EQ(connected, 1);
}

// Both the command and its repeat are refused before anything is written to the port.
TEST_F(DownloadTransfer, NotConnectedSendsNothing)
{
    connected = 0;
    tested.config_processed = 1;
    tested.rules_processed = 1;
    session_result run = run_shell_in_process("download\n.\n", tested);
    EXPECT_EQ(run.output, startup_text() + "Command> \a\aError: not Connected!\nCommand> "
                                           "\a\aError: not Connected!\nCommand> \n");
    EXPECT_EQ(peer.pending(200), "");
}

} // namespace
