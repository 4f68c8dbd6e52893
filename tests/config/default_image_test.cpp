// The built-in default configuration image.
#include "commands/session.h"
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

// A session starts from every byte of the defaults, whatever another
// session has done to its own image.
TEST(DefaultImage, EverySessionStartsFromTheDefaults)
{
    session used;
    std::memset(&used.config, 0xA5, sizeof used.config);
    std::memset(used.rule_table.data(), 0x5A, sizeof used.rule_table);
    const session fresh;
    EXPECT_EQ(image_bytes(fresh.config), image_bytes(default_config));
    std::array<unsigned char, 904> filled{};
    filled.fill(0xA5);
    EXPECT_EQ(image_bytes(used.config), filled);
    const rule_entry empty{};
    for (const rule_entry &rule : fresh.rule_table)
        EXPECT_EQ(std::memcmp(&rule, &empty, sizeof rule), 0);
}

} // namespace
