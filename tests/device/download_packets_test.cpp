// Packet building and the CRC of the download protocol, without a device.
#include "device/download.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// The CRC computed bit by bit in its direct form: polynomial 0x1021, most
// significant bit first, start value 0x1D0F, no reflection, no final XOR.
uint16_t bitwise_crc(const uint8_t *data, size_t count)
{
    // The register starts at 0x1D0F. Each byte enters its top 8 bits, followed by eight shifts,
    // each of which XORs in 0x1021 when the bit shifted out was set. The mask keeps the register
    // at 16 bits.
    unsigned reg = 0x1D0F;
    for (size_t i = 0; i < count; ++i) {
        reg ^= static_cast<unsigned>(data[i]) << 8;
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 0x8000u) ? ((reg << 1) ^ 0x1021u) & 0xFFFFu : (reg << 1) & 0xFFFFu;
    }
    return static_cast<uint16_t>(reg);
}

// Seals the packet in place, writing its length and CRC, then copies every byte of it. Packet must
// therefore be the whole packet, CRC field included.
template <typename Packet>
bytes packet_bytes(Packet &packet)
{
    dwn_seal_pkt(reinterpret_cast<uint8_t *>(&packet), sizeof packet);
    const auto *p = reinterpret_cast<const uint8_t *>(&packet);
    return bytes(p, p + sizeof packet);
}

TEST(DownloadCrc, CheckValueOfTheDigitsOneToNine)
{
    // The augmented form needs two zero bytes behind the data.
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0, 0};
    // dwn_crc also runs over the two trailing zeros, and so agrees with the direct form over the
    // nine digits alone: both give 0xE5CC.
    EXPECT_EQ(dwn_crc(DWN_CRC_START, digits, sizeof digits), 0xE5CC);
    EXPECT_EQ(bitwise_crc(digits, 9), 0xE5CC);
}

TEST(DownloadCrc, TableFormAgreesWithTheBitwiseFormOnEveryByteValue)
{
    // Every byte value at every position of the table lookup.
    bytes data(300);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>((i * 131u + 7u) & 0xFFu);
    for (size_t length : {size_t{1}, size_t{2}, size_t{59}, size_t{256}, size_t{300}}) {
        bytes augmented(data.begin(), data.begin() + static_cast<long>(length));
        augmented.push_back(0);
        augmented.push_back(0);
        EXPECT_EQ(dwn_crc(DWN_CRC_START, augmented.data(), static_cast<int32_t>(augmented.size())),
                  bitwise_crc(data.data(), length))
            << "length " << length;
    }
}

TEST(DownloadPackets, WorkedExamplesByteForByte)
{
    dwn_header_packet conf{};
    dwn_build_header(conf, "conf", 904);
    dwn_header_packet no_rules{};
    dwn_build_header(no_rules, "rules", 0);
    dwn_header_packet thirty_rules{};
    dwn_build_header(thirty_rules, "rules", 840);
    dwn_finish_packet finish{};
    dwn_build_finish(finish);

    // The rows show the layout: byte 0 is zero and byte 1 is the length, 0x15 = 21. Then come 12
    // bytes of zero-padded name, 5 bytes of size written as decimal text, and the CRC with its
    // high byte first. The rules size 840 is 30 rules of 28 bytes.
    EXPECT_EQ(packet_bytes(conf), (bytes{0x00, 0x15, 0x63, 0x6F, 0x6E, 0x66, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0x00, 0x00, 0x00, 0x39, 0x30, 0x34, 0x00, 0x00, 0x69, 0x8C}));
    EXPECT_EQ(packet_bytes(no_rules), (bytes{0x00, 0x15, 0x72, 0x75, 0x6C, 0x65, 0x73, 0x00, 0x00, 0x00, 0x00,
                                             0x00, 0x00, 0x00, 0x30, 0x00, 0x00, 0x00, 0x00, 0xE6, 0xAA}));
    EXPECT_EQ(packet_bytes(thirty_rules), (bytes{0x00, 0x15, 0x72, 0x75, 0x6C, 0x65, 0x73, 0x00, 0x00, 0x00, 0x00,
                                                 0x00, 0x00, 0x00, 0x38, 0x34, 0x30, 0x00, 0x00, 0xC7, 0x3A}));
    EXPECT_EQ(packet_bytes(finish), (bytes{0x00, 0x15, 0x2D, 0x63, 0x65, 0x73, 0x74, 0x66, 0x69, 0x6E, 0x69,
                                           0x2D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5D, 0xCF}));
}

TEST(DownloadPackets, HeaderSizeFieldOfFiveDigitsHasNoTerminator)
{
    dwn_header_packet header{};
    // The 0x55 fill shows that the builder writes every byte of both fields. A five-digit size
    // fills all 5 bytes with no room for a zero, and the name's unused bytes are zeroed.
    std::memset(&header, 0x55, sizeof header);
    dwn_build_header(header, "rules", 12345);
    EXPECT_EQ(std::string(header.size, sizeof header.size), "12345");
    EXPECT_EQ(std::string(header.name, sizeof header.name), std::string("rules\0\0\0\0\0\0\0", 12));
}

TEST(DownloadPackets, SealedPacketHasItsLengthAndAZeroCrcOverEverything)
{
    // 5 is the shortest packet dwn_write_pkt accepts, 21 is a header and 64 is a full data packet.
    for (int32_t length : {5, 21, 8, 64}) {
        bytes packet(static_cast<size_t>(length), 0xA7);
        packet[length - 2] = 0x12; // stale bytes in the CRC field are overwritten
        packet[length - 1] = 0x34;
        dwn_seal_pkt(packet.data(), length);
        EXPECT_EQ(packet[0], 0x00);
        EXPECT_EQ(packet[1], length);
        // Running the CRC over the sealed packet, stored CRC included, gives 0. Every received
        // packet in the transfer tests passes the same check.
        EXPECT_EQ(dwn_crc(DWN_CRC_START, packet.data(), length), 0) << "length " << length;
        uint16_t direct = bitwise_crc(packet.data(), static_cast<size_t>(length - 2));
        EXPECT_EQ(packet[length - 2], direct >> 8);
        EXPECT_EQ(packet[length - 1], direct & 0xFF);
    }
}

} // namespace
