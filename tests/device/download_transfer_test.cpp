// The download dialogue in this process, over the real serial port on a
// pseudo-terminal whose other side the test plays as the device; what the
// download command shows of it, from the packet up.
#include "device/download.h"

#include "commands/download_messages.h"
#include "config/device_config.h"
#include "rules/rule_entry.h"
#include "serial/serial_port.h"
#include "tests/support/console_capture.h"
#include "tests/support/environment.h"
#include "tests/support/packet_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// The payload of a data packet: without the zero and length bytes in front and the two CRC bytes
// behind.
bytes payload_of(const bytes &packet)
{
    return bytes(packet.begin() + 2, packet.end() - 2);
}

std::string header_text(const bytes &packet)
{
    // name and size fields, zero bytes shown as '.'
    std::string text;
    // Bytes 2 to 18 are a header's 12-byte name and 5-byte size.
    for (size_t i = 2; i < 19 && i < packet.size(); ++i)
        text.push_back(packet[i] == 0 ? '.' : static_cast<char>(packet[i]));
    return text;
}

class DownloadTransfer : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.ready());
        // COM7 is mapped to the scripted device's end of the pseudo-terminal before the port is
        // opened by that name.
        com7.emplace(7, peer.slave_path());
        // Bytes that differ from any defaults, up to the image's last.
        auto *image = reinterpret_cast<uint8_t *>(&config);
        // The pattern i × 5 + 1 lets the sent configuration be checked byte for byte against the
        // image. rule_count lies inside the image, so it is set after the fill.
        for (size_t i = 0; i < sizeof config; ++i)
            image[i] = static_cast<uint8_t>(i * 5 + 1);
        config.rule_count = 0;
        ASSERT_TRUE(open_at_19200(port, "COM7"));
    }
    void TearDown() override
    {
        peer.finish();
        port.reset();
        com7.reset();
    }

    // Fills the table with a byte pattern and sets the count.
    void fill_rules(int count)
    {
        auto *table = reinterpret_cast<uint8_t *>(rules.data());
        // The whole table is patterned, but only the first count records are to be sent.
        for (size_t i = 0; i < sizeof rules; ++i)
            table[i] = static_cast<uint8_t>(i * 7 + 3);
        config.rule_count = static_cast<uint16_t>(count);
    }

    // The program's waits, but for the echo's first byte: the scripted
    // devices echo nothing, and the take-up has tests of its own.
    static device_timing no_echo_timing()
    {
        device_timing timing;
        timing.echo_first_byte_ms = 50;
        return timing;
    }

    // The images as the download command hands them over.
    dwn_images images() const
    {
        // The configuration's bytes and size, then the rule table, the count to send, the table's
        // limit and the size of one record.
        return {reinterpret_cast<const uint8_t *>(&config),
                static_cast<int32_t>(sizeof config),
                reinterpret_cast<const uint8_t *>(rules.data()),
                config.rule_count,
                rule_limit,
                static_cast<int32_t>(sizeof(rule_entry))};
    }

    struct shown_download {
        dwn_download_result result = DWN_OK;
        std::string output;          // the messages the command shows up to its verdict
        std::string command;         // what the device read before the packets
        std::vector<bytes> sends;    // every packet it received, resends included
        std::vector<bytes> accepted; // the packets it answered with ACK
    };

    // The download against device, which answers as rule says; the port
    // is closed and the device done when it returns.
    shown_download download_against(packet_device &device, answer_rule rule)
    {
        device.start(std::move(rule), true);
        shown_download run;
        // The capture takes both the messages the dialogue prints and those that
        // show_download_failure adds for a failed result.
        run.output = capture_output([&] {
            download_console console;
            dwn_failure failure;
            run.result = dwn_download(*port, no_echo_timing(), images(), console, failure);
            show_download_failure(run.result, failure, images());
        });
        port.reset();
        device.finish();
        run.command = device.command;
        run.sends = device.sends;
        run.accepted = device.accepted;
        return run;
    }

    // The download of count rules against a fresh device under COM8: a
    // device serves one download.
    shown_download download_on_fresh_line(int count, answer_rule rule)
    {
        fill_rules(count);
        packet_line line(8, port);
        if (!line.opened()) {
            ADD_FAILURE() << line.opened().message();
            return {};
        }
        return download_against(line.device, std::move(rule));
    }

    packet_device peer;
    std::optional<port_mapping> com7;
    std::optional<serial_port> port;
    config_image config{};
    rule_records rules{};
};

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
        packet_line line(8, port);
        ASSERT_TRUE(line.opened());
        std::vector<int> answers = r.answers;
        // The answer rule receives the send's number, counting from 1, and here replays the row's
        // answers in order.
        line.device.start([answers](int, int send) { return answers[static_cast<size_t>(send - 1)]; }, false);

        // The length and CRC bytes start as stale 0x77s. The CRC check below finds the buffer
        // itself sealed, so dwn_write_pkt seals it in place.
        uint8_t packet[9] = {0, 0, 'a', 'b', 'c', 'd', 'e', 0x77, 0x77};
        int32_t result = 0;
        std::string output = capture_output([&] {
            dwn_failure failure;
            result = dwn_write_pkt(*port, device_timing{}, packet, 9, failure);
            show_packet_failure(failure);
        });
        port.reset();
        line.device.finish();

        // Success returns the packet's length, 9. Five NAKs in a row give -6 and print nothing,
        // while any byte other than ACK or NAK ends the write at once with -5 and names that byte
        // in hex.
        EXPECT_EQ(result, r.result);
        EXPECT_EQ(output, r.output);
        // Each answer takes one send, so four NAKs then an ACK make five sends of identical bytes.
        ASSERT_EQ(line.device.sends.size(), r.answers.size());
        bytes sealed(packet, packet + 9);
        EXPECT_EQ(dwn_crc(DWN_CRC_START, sealed.data(), 9), 0);
        for (const bytes &sent : line.device.sends)
            EXPECT_EQ(sent, sealed) << "every send carries the same sealed packet";
    }
}

// The 904-byte configuration needs 16 packets of up to 60 payload bytes: 15 full ones of 64 bytes
// and one of 4 + 4 = 8. Each rule is 28 bytes, so one rule fits in one packet and 30 rules are 840
// = 14 × 60 bytes. With no rules, a header with size 0 is still sent.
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
    config.station_call[0] = 'Q';       // differs from the defaults
    config.subst_paths[7].count = 0x5A; // last byte of the image
    for (const row &r : rows) {
        SCOPED_TRACE(r.rules);
        const shown_download run = download_on_fresh_line(r.rules, always_ack);

        EXPECT_EQ(run.result, DWN_OK);
        EXPECT_EQ(run.output, "Downloading Configuration succeeded\nDownloading Rules succeeded\n");
        EXPECT_EQ(run.command, "download\n") << "the command word before the packets";
        const std::vector<bytes> &got = run.accepted;
        // The configuration header, 16 data packets, the rules header, the rule packets and the
        // finish packet, each acknowledged on its first send.
        ASSERT_EQ(got.size(), 1 + 16 + 1 + r.rule_packets + 1);
        EXPECT_EQ(run.sends.size(), got.size());
        EXPECT_EQ(header_text(got[0]), "conf........904..");

        bytes conf;
        for (size_t i = 1; i <= 16; ++i) {
            EXPECT_EQ(got[i].size(), i < 16 ? 64u : 8u) << "configuration packet " << i;
            bytes part = payload_of(got[i]);
            conf.insert(conf.end(), part.begin(), part.end());
        }
        const auto *image = reinterpret_cast<const uint8_t *>(&config);
        // The payloads, joined in order, rebuild the configuration image exactly.
        EXPECT_EQ(conf, bytes(image, image + 904));

        EXPECT_EQ(header_text(got[17]), r.rules_header);
        bytes sent_rules;
        for (size_t i = 18; i < 18 + r.rule_packets; ++i) {
            bytes part = payload_of(got[i]);
            sent_rules.insert(sent_rules.end(), part.begin(), part.end());
        }
        const auto *table = reinterpret_cast<const uint8_t *>(rules.data());
        EXPECT_EQ(sent_rules, bytes(table, table + r.rules * 28));
        EXPECT_EQ(header_text(got.back()), "-cestfini-.......");
        // Every packet passes the CRC check as received.
        for (const bytes &packet : got)
            EXPECT_EQ(dwn_crc(DWN_CRC_START, packet.data(), static_cast<int32_t>(packet.size())), 0);
    }
}

TEST_F(DownloadTransfer, FailuresPileUpFromTheInsideOut)
{
    // Packets with three rules (84 bytes): 1 configuration header, 2..17
    // configuration data, 18 rules header, 19 and 20 rules data, 21 finish.
    struct row {
        int failing_packet;
        dwn_download_result result;
        const char *output;
    } rows[] = {
        {1, DWN_CONF_HEADER_FAILED,
         "\a\aError: reading ack or nak: got 0x3f\n"
         "\a\aError: writing Configuration command failed: -5\n"},
        {5, DWN_CONF_DATA_FAILED,
         "\a\aError: reading ack or nak: got 0x3f\n"
         "\a\aError: writing data pkt: -5\n"
         "\a\aError: writing Configuration file failed: -3\n"},
        {18, DWN_RULES_HEADER_FAILED,
         "Downloading Configuration succeeded\n"
         "\a\aError: reading ack or nak: got 0x3f\n"
         "\a\aError: writing Rules command failed: -5\n"},
        {20, DWN_RULES_DATA_FAILED,
         "Downloading Configuration succeeded\n"
         "\a\aError: reading ack or nak: got 0x3f\n"
         "\a\aError: writing data pkt: -5\n"
         "\a\aError: writing Rules file failed: -3\n"},
        {21, DWN_FINISH_FAILED,
         "Downloading Configuration succeeded\n"
         "Downloading Rules succeeded\n"
         "\a\aError: reading ack or nak: got 0x3f\n"
         "\a\aError: error writing finish pkt: -5\n"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.failing_packet);
        const int failing = r.failing_packet;
        // The device answers 0x3F to the failing packet alone. Each layer above then adds its own
        // message, so a failed data packet shows the read, the data packet write with -5 and the
        // file write with -3.
        const shown_download run =
            download_on_fresh_line(3, [failing](int number, int) { return number == failing ? 0x3F : DWN_ACK; });

        EXPECT_EQ(run.result, r.result);
        EXPECT_EQ(run.output, r.output);
        // The dialogue stops at the first failure, so the failing packet is the last one the
        // device gets.
        EXPECT_EQ(run.sends.size(), static_cast<size_t>(r.failing_packet)) << "nothing after the failure";
    }
}

TEST_F(DownloadTransfer, RuleCountBeyondTheTableIsRefusedBeforeTheRulesHeader)
{
    // 31 rules against a table of 30, refused only after the configuration has gone out.
    config.rule_count = rule_limit + 1;
    const shown_download run = download_against(peer, always_ack);
    EXPECT_EQ(run.result, DWN_RULES_HEADER_FAILED);
    EXPECT_EQ(run.output, "Downloading Configuration succeeded\n"
                      "\a\aInternal Error: rule count 31 exceeds the table of 30!\n");
    // 17 sends: the configuration header and its 16 data packets, with nothing after them.
    EXPECT_EQ(run.sends.size(), 17u);
}

TEST_F(DownloadTransfer, ArgumentsRefusedBeforeAnythingIsSent)
{
    uint8_t packet[8] = {};
    int32_t result = 0;
    // What a call shows, as the download command shows its failures.
    const auto shown = [&](auto call) {
        return capture_output([&] {
            dwn_failure failure;
            result = call(failure);
            // A failure naming a file goes to show_file_failure, and any other to
            // show_packet_failure.
            if (failure.file != 0)
                show_file_failure(failure);
            else
                show_packet_failure(failure);
        });
    };
    EXPECT_EQ(shown([&](dwn_failure &f) { return dwn_write_pkt(*port, device_timing{}, nullptr, 8, f); }),
              "dwn_write_pkt: argument ptr pp is null\n");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(shown([&](dwn_failure &f) { return dwn_write_pkt(*port, device_timing{}, packet, 4, f); }),
              "dwn_write_pkt: argument len < 5\n");
    EXPECT_EQ(result, -2);
    EXPECT_EQ(shown([&](dwn_failure &f) { return dwn_write_file(*port, device_timing{}, nullptr, 10, f); }),
              "dwn_write_file: argument ptr bp is null\n");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(shown([&](dwn_failure &f) { return dwn_write_file(*port, device_timing{}, packet, 0, f); }),
              "dwn_write_file: argument len < 1\n");
    EXPECT_EQ(result, -2);
    // A negative length is refused just like zero.
    EXPECT_EQ(shown([&](dwn_failure &f) { return dwn_write_file(*port, device_timing{}, packet, -3, f); }),
              "dwn_write_file: argument len < 1\n");
    EXPECT_EQ(result, -2);
    // None of the refused calls wrote a byte to the device.
    EXPECT_EQ(peer.pending(200), "") << "nothing reached the device";
}

} // namespace
