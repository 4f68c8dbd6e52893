// A device of a download on a pseudo-terminal, played by the test: it
// reads the download command line, if asked to, then packets, answers each
// as the test's rule says and records every send.
//
//   packet_device device;  device.start(always_ack, true);  ...  device.finish();
#pragma once

#include "device/download.h"
#include "tests/support/line_peer.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

inline constexpr int NO_ANSWER = -1;

// Answer to the send-th send (from 1) of packet number (from 1).
using answer_rule = std::function<int(int number, int send)>;

inline int always_ack(int, int)
{
    return DWN_ACK;
}

class packet_device {
  public:
    bool ready() const { return line_.ready(); }
    const std::string &slave_path() const { return line_.path(); }

    void start(answer_rule rule, bool expect_command)
    {
        line_.play(
            [this, rule = std::move(rule), expect_command](line_peer &line) { run(line, rule, expect_command); });
    }
    // Called once the utility is done: the device stops waiting for packets.
    void finish() { line_.finish(); }

    // What the utility has sent so far, read without a script.
    std::string pending(int timeout_ms) { return line_.read_until_quiet(timeout_ms, timeout_ms); }

    std::string command;         // bytes before the first packet
    std::vector<std::vector<uint8_t>> sends;    // every packet as received, resends included
    std::vector<std::vector<uint8_t>> accepted; // the packets answered with ACK

  private:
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
            std::vector<uint8_t> packet{static_cast<uint8_t>(high), static_cast<uint8_t>(low)};
            size_t length = static_cast<size_t>(high) * 256 + static_cast<size_t>(low);
            while (packet.size() < length) {
                int byte = line.read_byte(1000);
                if (byte < 0)
                    break;
                packet.push_back(static_cast<uint8_t>(byte));
            }
            sends.push_back(packet);
            ++send;
            int reply = rule(number, send);
            if (reply == NO_ANSWER)
                continue;
            if (!line.send(std::string(1, static_cast<char>(reply))))
                return;
            if (reply != DWN_ACK)
                continue;
            accepted.push_back(packet);
            ++number;
            send = 0;
            if (packet.size() == 21 && std::memcmp(packet.data() + 2, "-cestfini-", 10) == 0)
                return;
        }
    }

    line_peer line_;
};

