// The built-in default configuration image.
#include "config/device_config.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

std::array<unsigned char, 904> image_bytes(const config_image &image)
{
    std::array<unsigned char, 904> bytes{};
    std::memcpy(bytes.data(), &image, bytes.size());
    return bytes;
}

TEST(DefaultImage, FixedBytes)
{
    auto b = image_bytes(default_config);
    // host 19200, gps 9600, tnc 19200, altitude 0, little-endian.
    const unsigned char head[16] = {0x00, 0x4b, 0, 0, 0x80, 0x25, 0, 0, 0x00, 0x4b, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(b.data(), head, sizeof head), 0);
    // Bytes 16..23: the built-in base position, two finite floats in range.
    float lat = 0, lon = 0;
    std::memcpy(&lat, b.data() + 16, 4);
    std::memcpy(&lon, b.data() + 20, 4);
    EXPECT_TRUE(lat >= -90 && lat <= 90);
    EXPECT_TRUE(lon >= -180 && lon <= 180);
    const unsigned char rest[66 - 24] = {
        'N',  'O',  'T', 'S', 'E', 'T', 0, 0, // station call
        0,    0,                              // ssid
        3,    0,    6,   0,                   // wide max, wide total
        0,    0,    0,   0,   0,   0,   0, 0, // relay drop, ui trace, nsr, have gps
        28,   0,                              // dupe window
        0x58, 0x02,                           // beacon 600
        0x23, 0x2f,                           // icon: code '#', table '/'
        1,    0,    0,   0,   1,   0,   1, 0, // log, halt on error, drop mangled, fix valid
        0,    0,    0,   0,                   // pass without position, call rate limit
        0x70, 0x00,                           // run mode
    };
    EXPECT_EQ(std::memcmp(b.data() + 24, rest, sizeof rest), 0);
    for (size_t i = 66; i < b.size(); ++i)
        EXPECT_EQ(b[i], 0) << "byte " << i;
}

TEST(DefaultImage, LoadDefaultConfigRestoresEveryByte)
{
    std::memset(&device_config, 0xA5, sizeof device_config);
    load_default_config();
    EXPECT_EQ(image_bytes(device_config), image_bytes(default_config));
}

} // namespace
