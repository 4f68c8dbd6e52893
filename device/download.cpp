#include "device/download.h"

#include "common/console.h"
#include "serial/serial_port.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint16_t CRC_POLYNOMIAL = 0x1021;

// Entry i is i * x^16 reduced modulo the polynomial.
constexpr std::array<uint16_t, 256> make_crc_table()
{
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned reg = i << 8;
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 0x8000u) ? ((reg << 1) ^ CRC_POLYNOMIAL) : (reg << 1);
        table[i] = static_cast<uint16_t>(reg & 0xFFFFu);
    }
    return table;
}

constexpr std::array<uint16_t, 256> crc_table = make_crc_table();
static_assert(crc_table[0] == 0x0000 && crc_table[1] == 0x1021 && crc_table[2] == 0x2042 && crc_table[3] == 0x3063 &&
              crc_table[255] == 0x1EF0);

constexpr char CONF_IMAGE_NAME[] = "conf";
constexpr char RULES_IMAGE_NAME[] = "rules";

void put_big_endian(uint8_t *where, uint32_t value)
{
    where[0] = static_cast<uint8_t>((value >> 8) & 0xFFu);
    where[1] = static_cast<uint8_t>(value & 0xFFu);
}

} // namespace

uint16_t dwn_crc(uint16_t reg, const uint8_t *bytes, int32_t count)
{
    unsigned r = reg;
    for (int32_t i = 0; i < count; ++i)
        r = crc_table[(r >> 8) & 0xFFu] ^ (((r << 8) & 0xFFFFu) | bytes[i]);
    return static_cast<uint16_t>(r);
}

void dwn_build_header(dwn_header_packet &packet, const char *name, uint32_t size)
{
    std::memset(&packet, 0, sizeof packet);
    size_t name_length = std::strlen(name);
    if (name_length > sizeof packet.name)
        name_length = sizeof packet.name;
    std::memcpy(packet.name, name, name_length);

    char digits[16];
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
    pp[len - 2] = 0;
    pp[len - 1] = 0;
    put_big_endian(pp + len - 2, dwn_crc(DWN_CRC_START, pp, len));
}

int32_t dwn_write_pkt(uint8_t *pp, int32_t len)
{
    if (pp == nullptr) {
        con_print("dwn_write_pkt: argument ptr pp is null\n");
        return DWN_PKT_NO_BUFFER;
    }
    if (len < DWN_MIN_PACKET) {
        con_print("dwn_write_pkt: argument len < 5\n");
        return DWN_PKT_TOO_SHORT;
    }
    dwn_seal_pkt(pp, len);

    for (int32_t sends = 1;; ++sends) {
        if (write_port(port_name, pp, len) < 0) {
            con_print("\a\aError: writing pkt\n");
            return DWN_PKT_WRITE_FAILED;
        }
        uint8_t reply = 0;
        int32_t received = read_port(port_name, &reply, 1, DWN_REPLY_TIMEOUT_MS);
        if (received != 1) {
            con_print("\a\aError: reading ack or nak: %d\n", received);
            return DWN_PKT_NO_REPLY;
        }
        if (reply == DWN_ACK)
            return len;
        if (reply != DWN_NAK) {
            con_print("\a\aError: reading ack or nak: got 0x%02x\n", static_cast<unsigned>(reply));
            return DWN_PKT_FOREIGN_REPLY;
        }
        if (sends >= DWN_MAX_SENDS)
            return DWN_PKT_REFUSED;
    }
}

int32_t dwn_write_file(const uint8_t *bp, int32_t len)
{
    if (bp == nullptr) {
        con_print("dwn_write_file: argument ptr bp is null\n");
        return DWN_FILE_NO_IMAGE;
    }
    if (len < 1) {
        con_print("dwn_write_file: argument len < 1\n");
        return DWN_FILE_EMPTY;
    }
    std::array<uint8_t, DWN_MAX_PACKET> packet{};
    int32_t sent = 0;
    while (sent < len) {
        int32_t n = len - sent < DWN_DATA_MAX ? len - sent : DWN_DATA_MAX;
        std::memcpy(packet.data() + 2, bp + sent, static_cast<size_t>(n));
        int32_t result = dwn_write_pkt(packet.data(), n + DWN_FRAME_BYTES);
        if (result != n + DWN_FRAME_BYTES) {
            con_print("\a\aError: writing data pkt: %d\n", result);
            return DWN_FILE_PACKET_FAILED;
        }
        sent += n;
    }
    return sent;
}

int32_t dwn_take_echo()
{
    // The window that ends the echo starts at its first byte, not at the
    // write: an echo that comes late would otherwise be read as the reply
    // to the first packet.
    std::array<uint8_t, DWN_ECHO_SIZE> echo{};
    int32_t taken = read_port(port_name, echo.data(), 1, DWN_ECHO_FIRST_MS);
    if (taken == 0)
        return 0;
    while (taken < DWN_ECHO_SIZE) {
        const int32_t got = read_port(port_name, echo.data() + taken, DWN_ECHO_SIZE - taken, DWN_ECHO_TIMEOUT_MS);
        if (got == 0)
            break;
        taken += got;
    }
    return taken;
}

int32_t dwn_download(const dwn_images &images)
{
    dwn_take_echo();

    dwn_header_packet header{};
    dwn_build_header(header, CONF_IMAGE_NAME, static_cast<uint32_t>(images.conf_size));
    int32_t result = dwn_write_pkt(reinterpret_cast<uint8_t *>(&header), sizeof header);
    if (result != static_cast<int32_t>(sizeof header)) {
        con_print("\a\aError: writing Configuration command failed: %d\n", result);
        return DWN_CONF_HEADER_FAILED;
    }
    result = dwn_write_file(images.conf, images.conf_size);
    if (result != images.conf_size) {
        con_print("\a\aError: writing Configuration file failed: %d\n", result);
        return DWN_CONF_DATA_FAILED;
    }
    con_print("Downloading Configuration succeeded\n");

    // The rules reader never stores more than the table holds; a count
    // beyond it would send bytes from outside the table.
    if (images.rule_count > images.rule_capacity) {
        con_print("\a\aInternal Error: rule count %d exceeds the table of %d!\n", images.rule_count,
                  images.rule_capacity);
        return DWN_RULES_HEADER_FAILED;
    }
    const int32_t rules_size = images.rule_count * images.rule_size;
    dwn_build_header(header, RULES_IMAGE_NAME, static_cast<uint32_t>(rules_size));
    result = dwn_write_pkt(reinterpret_cast<uint8_t *>(&header), sizeof header);
    if (result != static_cast<int32_t>(sizeof header)) {
        con_print("\a\aError: writing Rules command failed: %d\n", result);
        return DWN_RULES_HEADER_FAILED;
    }
    if (images.rule_count != 0) {
        result = dwn_write_file(images.rules, rules_size);
        if (result != rules_size) {
            con_print("\a\aError: writing Rules file failed: %d\n", result);
            return DWN_RULES_DATA_FAILED;
        }
    }
    con_print("Downloading Rules succeeded\n");

    dwn_finish_packet finish{};
    dwn_build_finish(finish);
    result = dwn_write_pkt(reinterpret_cast<uint8_t *>(&finish), sizeof finish);
    if (result != static_cast<int32_t>(sizeof finish)) {
        con_print("\a\aError: error writing finish pkt: %d\n", result);
        return DWN_FINISH_FAILED;
    }
    return DWN_OK;
}
