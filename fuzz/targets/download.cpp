// The download's ACK/NAK handling on any device replies.
//
// Input: a byte that chooses the rule count (0 to 30), then the device
// script (fuzz/device_script.h). The download command word comes first;
// every packet the utility writes after it is checked against the packets
// of the two images, framed and sealed the way the device checks them;
// every reply decides what may come next.
#include "device/download.h"
#include "fuzz/console_sink.h"
#include "fuzz/device_script.h"
#include "fuzz/oracle.h"
#include "serial/serial_port.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int32_t CONF_SIZE = 904;
constexpr int32_t RULE_SIZE = 28;
constexpr int32_t RULE_CAPACITY = 30;

// Images whose bytes include the reply codes and NUL, as real ones may.
std::array<uint8_t, CONF_SIZE> conf_image{};
std::array<uint8_t, RULE_SIZE * RULE_CAPACITY> rule_image{};

using payload = std::vector<uint8_t>;

// The download's progress goes unseen here.
class unwatched final : public download_watcher {
  public:
    void conf_sent() override {}
    void rules_sent() override {}
};

payload header_payload(const char *name, int32_t size)
{
    payload p(17, 0);
    std::string name_text(name);
    std::copy(name_text.begin(), name_text.end(), p.begin());
    std::string digits = std::to_string(size);
    std::copy(digits.begin(), digits.end(), p.begin() + 12);
    return p;
}

void add_data(std::vector<payload> &packets, const uint8_t *bytes, int32_t size)
{
    for (int32_t at = 0; at < size; at += 60) {
        const int32_t n = size - at < 60 ? size - at : 60;
        packets.emplace_back(bytes + at, bytes + at + n);
    }
}

// The payloads the device must receive, in order.
std::vector<payload> expected_packets(int32_t rule_count)
{
    std::vector<payload> packets;
    packets.push_back(header_payload("conf", CONF_SIZE));
    add_data(packets, conf_image.data(), CONF_SIZE);
    packets.push_back(header_payload("rules", rule_count * RULE_SIZE));
    add_data(packets, rule_image.data(), rule_count * RULE_SIZE);
    payload finish(17, 0);
    const std::string mark = "-cestfini-";
    std::copy(mark.begin(), mark.end(), finish.begin());
    packets.push_back(finish);
    return packets;
}

// The CRC register, bit by bit (polynomial 0x1021, augmented form, from
// 0xFFFF), over a whole packet: 0 when its last two bytes seal it.
uint16_t crc_residue(const std::vector<uint8_t> &packet)
{
    uint32_t reg = 0xFFFF;
    for (uint8_t byte : packet)
        for (int bit = 7; bit >= 0; --bit) {
            const bool top = (reg & 0x8000u) != 0;
            reg = ((reg << 1) | ((byte >> bit) & 1u)) & 0xFFFFu;
            if (top)
                reg ^= 0x1021u;
        }
    return static_cast<uint16_t>(reg);
}

// What the device has acknowledged: how many of the expected packets.
size_t check_exchange(const std::vector<port_event> &events, const std::vector<payload> &expected)
{
    size_t first = 0;
    while (first < events.size() && events[first].what != port_event::kind::write)
        ++first;
    require(first < events.size(), "the download command word not written");
    const std::string command = "download\n";
    require(events[first].bytes == std::vector<uint8_t>(command.begin(), command.end()),
            "the first write is not the download command word");
    if (events[first].failed)
        return 0;
    size_t acknowledged = 0;
    int sends = 0;
    bool may_write = true;
    for (size_t i = first + 1; i < events.size(); ++i) {
        const port_event &event = events[i];
        if (event.what != port_event::kind::write)
            continue;
        require(may_write, "a packet written after the device refused, stayed silent or answered nonsense");
        require(acknowledged < expected.size(), "a packet written after the finish packet was acknowledged");
        const std::vector<uint8_t> &packet = event.bytes;
        require(packet.size() >= 5 && packet.size() == static_cast<size_t>(event.size), "a packet too short");
        require(((packet[0] << 8) | packet[1]) == static_cast<int>(packet.size()),
                "a length field that is not the packet's length");
        require(crc_residue(packet) == 0, "a packet whose CRC does not seal it");
        require(payload(packet.begin() + 2, packet.end() - 2) == expected[acknowledged],
                "a packet that is not the next one of the images");
        ++sends;
        if (event.failed) {
            may_write = false;
            continue;
        }
        // The reply: the next event must be its read.
        require(i + 1 < events.size() && events[i + 1].what == port_event::kind::read,
                "a packet without a reading of the reply");
        const std::vector<uint8_t> &reply = events[i + 1].bytes;
        if (reply.size() == 1 && reply[0] == DWN_ACK) {
            ++acknowledged;
            sends = 0;
        } else if (reply.size() == 1 && reply[0] == DWN_NAK) {
            may_write = sends < DWN_MAX_SENDS;
        } else {
            may_write = false;
        }
    }
    return acknowledged;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silence_console();
    for (size_t i = 0; i < conf_image.size(); ++i)
        conf_image[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    for (size_t i = 0; i < rule_image.size(); ++i)
        rule_image[i] = static_cast<uint8_t>(0x15 - i * 3);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const int32_t rule_count = size > 0 ? data[0] % (RULE_CAPACITY + 1) : 0;
    device_script_start(size > 0 ? data + 1 : data, size > 0 ? size - 1 : 0);
    port_fault fault{};
    std::optional<serial_port> port = serial_port::open("COM1", 19200, fault);
    require(port.has_value(), "the fuzz port did not open");

    const dwn_images images{conf_image.data(), CONF_SIZE, rule_image.data(), rule_count, RULE_CAPACITY, RULE_SIZE};
    unwatched watcher;
    dwn_failure failure;
    const dwn_download_result result = dwn_download(*port, device_timing{}, images, watcher, failure);

    const std::vector<payload> expected = expected_packets(rule_count);
    const size_t acknowledged = check_exchange(port_events(), expected);
    require((result == DWN_OK) == (acknowledged == expected.size()),
            result == DWN_OK ? "a download reported done with packets unacknowledged"
                             : "a download reported failed after every packet was acknowledged");
    return 0;
}
