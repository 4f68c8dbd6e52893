/*
 * Sends a configuration image and a rule table to the device as a sequence of acknowledged
 * packets. dwn_download writes the command line and takes up its echo. It then sends a header and
 * data packets for each image, and ends with a finish packet. Every packet passes through
 * dwn_write_pkt, which seals it with its length and CRC and resends it on NAK. dwn_write_file cuts
 * an image into data packets. Each level records its own part of what failed in the shared
 * dwn_failure, and step_failed turns any step's failure into DWN_PORT_LOST once the port has
 * failed for good.
 */
#include "device/download.h"


#include <array>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace {

constexpr uint16_t CRC_POLYNOMIAL = 0x1021;

// Entry i is i * x^16 reduced modulo the polynomial.
constexpr std::array<uint16_t, 256> make_crc_table()
{
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        // The byte starts in the high half of the register, so eight shifts reduce all of its
        // bits.
        unsigned reg = i << 8;
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 0x8000u) ? ((reg << 1) ^ CRC_POLYNOMIAL) : (reg << 1);
        table[i] = static_cast<uint16_t>(reg & 0xFFFFu);
    }
    return table;
}

constexpr std::array<uint16_t, 256> crc_table = make_crc_table();
// Checks the table built at compile time against known entries, so a change to its construction
// fails the build.
static_assert(crc_table[0] == 0x0000 && crc_table[1] == 0x1021 && crc_table[2] == 0x2042 && crc_table[3] == 0x3063 &&
              crc_table[255] == 0x1EF0);

// The command line that starts a download in the device.
constexpr char DOWNLOAD_COMMAND_TEXT[] = "download\n";
constexpr char CONF_IMAGE_NAME[] = "conf";
constexpr char RULES_IMAGE_NAME[] = "rules";

// Only the low 16 bits of value are written, high byte first: 64 gives 0x00, 0x40.
void put_big_endian(uint8_t *where, uint32_t value)
{
    where[0] = static_cast<uint8_t>((value >> 8) & 0xFFu);
    where[1] = static_cast<uint8_t>(value & 0xFFu);
}

} // namespace

uint16_t dwn_crc(uint16_t reg, const uint8_t *bytes, int32_t count)
{
    unsigned r = reg;
    // Each step shifts the next byte into the low end of the register and folds the byte shifted
    // out at the top back in through the table. A zeroed CRC field at the end flushes the last
    // real bytes through, which yields the packet's CRC.
    for (int32_t i = 0; i < count; ++i)
        r = crc_table[(r >> 8) & 0xFFu] ^ (((r << 8) & 0xFFFFu) | bytes[i]);
    return static_cast<uint16_t>(r);
}

void dwn_build_header(dwn_header_packet &packet, const char *name, uint32_t size)
{
    std::memset(&packet, 0, sizeof packet);
    size_t name_length = std::strlen(name);
    // A name as long as the field fills it with no terminator; a longer one is cut.
    if (name_length > sizeof packet.name)
        name_length = sizeof packet.name;
    std::memcpy(packet.name, name, name_length);

    char digits[16];
    // A size with more digits than the field keeps only its leading digits. A negative count from
    // snprintf copies nothing, leaving the field zero.
    int digit_count = std::snprintf(digits, sizeof digits, "%lu", static_cast<unsigned long>(size));
    if (digit_count > static_cast<int>(sizeof packet.size))
        digit_count = static_cast<int>(sizeof packet.size);
    if (digit_count > 0)
        std::memcpy(packet.size, digits, static_cast<size_t>(digit_count));
}

void dwn_build_finish(dwn_finish_packet &packet)
{
    std::memset(&packet, 0, sizeof packet);
    std::memcpy(packet.mark, DWN_FINISH_MARK, sizeof packet.mark);
}

void dwn_seal_pkt(uint8_t *pp, int32_t len)
{
    put_big_endian(pp, static_cast<uint32_t>(len));
    // The CRC field must be zero before the CRC is taken, because dwn_crc's augmented form runs
    // over it.
    pp[len - 2] = 0;
    pp[len - 1] = 0;
    put_big_endian(pp + len - 2, dwn_crc(DWN_CRC_START, pp, len));
}

int32_t dwn_write_pkt(serial_port &port, const device_timing &timing, uint8_t *pp, int32_t len, dwn_failure &failure)
{
    const auto fail = [&failure](int32_t result) {
        failure.packet = result;
        return result;
    };
    if (pp == nullptr)
        return fail(DWN_PKT_NO_BUFFER);
    if (len < DWN_MIN_PACKET)
        return fail(DWN_PKT_TOO_SHORT);
    // Sealed once: every resend writes the same bytes.
    dwn_seal_pkt(pp, len);

    // With DWN_MAX_SENDS at 5, a NAK to the fifth send gives DWN_PKT_REFUSED.
    for (int32_t sends = 1;; ++sends) {
        if (port.write(pp, len, failure.fault) < 0)
            return fail(DWN_PKT_WRITE_FAILED);
        uint8_t reply = 0;
        const int32_t received = port.read(&reply, 1, timing.download_reply_ms, failure.fault);
        // Checked before the count, so a read that failed for good is not reported as a mere
        // missing reply.
        if (port.failed())
            return fail(DWN_PKT_PORT_LOST);
        if (received != 1) {
            failure.received = received;
            return fail(DWN_PKT_NO_REPLY);
        }
        if (reply == DWN_ACK)
            return len;
        if (reply != DWN_NAK) {
            failure.reply = reply;
            return fail(DWN_PKT_FOREIGN_REPLY);
        }
        if (sends >= DWN_MAX_SENDS)
            return fail(DWN_PKT_REFUSED);
    }
}

int32_t dwn_write_file(serial_port &port, const device_timing &timing, const uint8_t *bp, int32_t len,
                       dwn_failure &failure)
{
    const auto fail = [&failure](int32_t result) {
        failure.file = result;
        return result;
    };
    if (bp == nullptr)
        return fail(DWN_FILE_NO_IMAGE);
    if (len < 1)
        return fail(DWN_FILE_EMPTY);
    // One buffer serves every packet. The payload goes at offset 2, past the length field, and
    // sealing overwrites the framing bytes.
    std::array<uint8_t, DWN_MAX_PACKET> packet{};
    int32_t sent = 0;
    while (sent < len) {
        // With 60-byte packets, an image of 130 bytes goes as 60, 60 and 10.
        int32_t n = len - sent < DWN_DATA_MAX ? len - sent : DWN_DATA_MAX;
        std::memcpy(packet.data() + 2, bp + sent, static_cast<size_t>(n));
        if (dwn_write_pkt(port, timing, packet.data(), n + DWN_FRAME_BYTES, failure) != n + DWN_FRAME_BYTES)
            return fail(DWN_FILE_PACKET_FAILED);
        sent += n;
    }
    return sent;
}

int32_t dwn_take_echo(serial_port &port, const device_timing &timing)
{
    // The window that ends the echo starts at its first byte, not at the
    // write: an echo that comes late would otherwise be read as the reply
    // to the first packet.
    std::array<uint8_t, DWN_ECHO_SIZE> echo{};
    port_fault fault{};
    // A port that failed for good also returns nothing here. Its fault is dropped, and the caller
    // looks at port.failed().
    int32_t taken = port.read(echo.data(), 1, timing.echo_first_byte_ms, fault);
    if (taken <= 0)
        return 0;
    while (taken < DWN_ECHO_SIZE) {
        const int32_t got = port.read(echo.data() + taken, DWN_ECHO_SIZE - taken, timing.download_echo_rest_ms, fault);
        if (got <= 0)
            break;
        taken += got;
    }
    return taken;
}

namespace {

// Sends a header or finish packet as it lies in memory.
template <typename Packet>
bool send_whole(serial_port &port, const device_timing &timing, Packet &packet, dwn_failure &failure)
{
    static_assert(std::is_trivially_copyable_v<Packet>);
    // The struct's bytes in memory are sent as the packet, so its layout has to be the wire
    // layout. That is why it must be trivially copyable.
    return dwn_write_pkt(port, timing, reinterpret_cast<uint8_t *>(&packet), sizeof packet, failure) ==
           static_cast<int32_t>(sizeof packet);
}

// The result of a step that failed; a port that failed for good ends the
// dialogue whatever the step.
dwn_download_result step_failed(const serial_port &port, dwn_failure &failure, dwn_download_result step)
{
    if (port.failed()) {
        failure.fault = port.final_fault();
        return DWN_PORT_LOST;
    }
    return step;
}

} // namespace

dwn_download_result dwn_download(serial_port &port, const device_timing &timing, const dwn_images &images,
                                 download_watcher &watcher, dwn_failure &failure)
{
    // The terminating NUL is not sent.
    if (port.write(DOWNLOAD_COMMAND_TEXT, sizeof DOWNLOAD_COMMAND_TEXT - 1, failure.fault) < 0)
        return DWN_COMMAND_NOT_WRITTEN;
    // The echo's count does not matter; only a port that failed during the take-up stops the
    // download.
    dwn_take_echo(port, timing);
    if (port.failed())
        return step_failed(port, failure, DWN_PORT_LOST);

    dwn_header_packet header{};
    dwn_build_header(header, CONF_IMAGE_NAME, static_cast<uint32_t>(images.conf_size));
    if (!send_whole(port, timing, header, failure))
        return step_failed(port, failure, DWN_CONF_HEADER_FAILED);
    if (dwn_write_file(port, timing, images.conf, images.conf_size, failure) != images.conf_size)
        return step_failed(port, failure, DWN_CONF_DATA_FAILED);
    watcher.conf_sent();

    // The rules reader never stores more than the table holds; a count
    // beyond it would send bytes from outside the table.
    if (images.rule_count > images.rule_capacity) {
        failure.rules_beyond_table = true;
        return DWN_RULES_HEADER_FAILED;
    }
    const int32_t rules_size = images.rule_count * images.rule_size;
    // Rebuilding zeroes the header again, so nothing of the conf header stays in it.
    dwn_build_header(header, RULES_IMAGE_NAME, static_cast<uint32_t>(rules_size));
    if (!send_whole(port, timing, header, failure))
        return step_failed(port, failure, DWN_RULES_HEADER_FAILED);
    // With no rules, only the header with size 0 goes out. dwn_write_file would refuse an empty
    // image with DWN_FILE_EMPTY.
    if (images.rule_count != 0 && dwn_write_file(port, timing, images.rules, rules_size, failure) != rules_size)
        return step_failed(port, failure, DWN_RULES_DATA_FAILED);
    watcher.rules_sent();

    dwn_finish_packet finish{};
    dwn_build_finish(finish);
    if (!send_whole(port, timing, finish, failure))
        return step_failed(port, failure, DWN_FINISH_FAILED);
    return DWN_OK;
}
