// The hex dump: headings, column layout and argument checks.
#include "common/console.h"
#include "common/hexdump.h"
#include "tests/support/console_capture.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

// The column heading printed at the start of the dump and again after each interval of lines; an
// extra blank splits each line into two groups of eight.
const std::string HEADER = "Dec  Hex |  0  1  2  3  4  5  6  7    8  9  a  b  c  d  e  f | 0123456789abcdef\n";

// Dumps to the console output and returns what was printed; interval is the number of lines
// between column headings, and 0 leaves the headings out.
std::string dump(int32_t flags, const char *label, const void *buffer, int32_t length, int32_t interval)
{
    return capture_output([&] { hexdump(con_out, flags, label, buffer, length, interval); });
}

// Byte i holds the value i, so each byte's offset and its value are the same.
std::array<unsigned char, 256> counting_bytes()
{
    std::array<unsigned char, 256> bytes{};
    for (int i = 0; i < 256; ++i)
        bytes[i] = static_cast<unsigned char>(i);
    return bytes;
}

TEST(Hexdump, ZeroBytesPrintOnlyTheHeading)
{
    unsigned char none = 0;
    // With no bytes only the heading line appears, even though an interval of 10 is given.
    EXPECT_EQ(dump(1, "Got", &none, 0, 10), "Got: length 0 (0x0):\n");
}

TEST(Hexdump, HeadingVariants)
{
    unsigned char none = 0;
    // An empty label leaves the label out and a null one prints hexdump in its place; flag 2
    // leaves out the label, flag 4 prints no heading, and flag 3 prints what flag 1 does.
    EXPECT_EQ(dump(1, "", &none, 0, 10), "length 0 (0x0):\n");
    EXPECT_EQ(dump(1, nullptr, &none, 0, 10), "hexdump: length 0 (0x0):\n");
    EXPECT_EQ(dump(2, "Got", &none, 0, 10), "length 0 (0x0):\n");
    EXPECT_EQ(dump(4, "Got", &none, 0, 10), "");
    EXPECT_EQ(dump(3, "Got", &none, 0, 10), "Got: length 0 (0x0):\n");
    // Flag 0 adds the buffer's address, which changes from run to run, so only the start and the
    // end of the line are checked.
    std::string plain = dump(0, nullptr, &none, 0, 10);
    EXPECT_EQ(plain.rfind("hexdump: buffer addr 0x", 0), 0u) << plain;
    EXPECT_NE(plain.find(", length 0 (0x0):\n"), std::string::npos) << plain;
    std::string labelled = dump(0, "Got", &none, 0, 10);
    EXPECT_EQ(labelled.rfind("hexdump: Got: buffer addr 0x", 0), 0u) << labelled;
}

TEST(Hexdump, SixteenAndSeventeenBytes)
{
    const unsigned char *text = reinterpret_cast<const unsigned char *>("ABCDEFGHIJKLMNOPQ");
    EXPECT_EQ(dump(1, "Got", text, 16, 10),
              "Got: length 16 (0x10):\n" + HEADER +
                  "   0 0000| 41 42 43 44 45 46 47 48   49 4a 4b 4c 4d 4e 4f 50 | ABCDEFGHIJKLMNOP\n");
    // The seventeenth byte opens a second line, and blanks stand in for the fifteen missing bytes
    // so the bar stays in its column.
    EXPECT_EQ(dump(1, "Got", text, 17, 10),
              "Got: length 17 (0x11):\n" + HEADER +
                  "   0 0000| 41 42 43 44 45 46 47 48   49 4a 4b 4c 4d 4e 4f 50 | ABCDEFGHIJKLMNOP\n"
                  "  16 0010| 51" +
                  std::string(48, ' ') + "| Q\n"); // blanks up to position 60
}

TEST(Hexdump, PartialLineKeepsTheColumns)
{
    // Twelve bytes at offset 16 spelling "Hello, world".
    std::string data = "0123456789abcdefHello, world";
    std::string out = dump(1, "Got", data.data(), static_cast<int32_t>(data.size()), 0);
    std::string second = out.substr(out.find("  16 0010| "));
    EXPECT_EQ(second, "  16 0010| 48 65 6c 6c 6f 2c 20 77   6f 72 6c 64             | Hello, world\n");
    // The bar sits at index 61: an 11-character prefix, 8 pairs of 3 characters, 2 blanks and 8
    // more pairs, that is 11+24+2+24.
    EXPECT_EQ(second.find('|', 10), 61u);
}

TEST(Hexdump, TwoHundredBytesRepeatTheHeaderAfterTenLines)
{
    auto bytes = counting_bytes();
    // 200 bytes make 12 full lines and a last line of 8 bytes; with an interval of 10, a blank
    // line and the heading come again before the line at offset 160.
    std::string out = dump(1, "Got", bytes.data(), 200, 10);
    std::string expected = "Got: length 200 (0xc8):\n" + HEADER;
    for (int line = 0; line < 13; ++line) {
        if (line == 10)
            expected += "\n" + HEADER;
        char head[16];
        // The offset is printed in decimal with a width of 4, then in hex with 4 digits.
        std::snprintf(head, sizeof head, "%4d %04x| ", line * 16, line * 16);
        expected += head;
        // 200 minus 192 leaves 8 bytes for the last line.
        int count = line == 12 ? 8 : 16;
        for (int i = 0; i < 16; ++i) {
            if (i == 8)
                expected += "  ";
            if (i < count) {
                char pair[4];
                std::snprintf(pair, sizeof pair, "%02x ", line * 16 + i);
                expected += pair;
            } else {
                expected += "   ";
            }
        }
        expected += "| ";
        for (int i = 0; i < count; ++i) {
            int c = line * 16 + i;
            // Only bytes 0x20 to 0x7e are shown as themselves; every other byte becomes a dot.
            expected += (c >= 0x20 && c <= 0x7e) ? static_cast<char>(c) : '.';
        }
        expected += "\n";
    }
    EXPECT_EQ(out, expected);
    // Without a header interval there are no column headers at all.
    EXPECT_EQ(dump(1, "Got", bytes.data(), 200, 0).find("Dec  Hex"), std::string::npos);
}

TEST(Hexdump, HighBytesShowAsDots)
{
    auto bytes = counting_bytes();
    // 0x7f and every byte above it show as dots, while the bytes before 0x7f show as themselves.
    std::string out = dump(1, "Got", bytes.data() + 0x78, 16, 0);
    EXPECT_EQ(out, "Got: length 16 (0x10):\n"
                   "   0 0000| 78 79 7a 7b 7c 7d 7e 7f   80 81 82 83 84 85 86 87 | xyz{|}~.........\n");
    out = dump(1, "Got", bytes.data() + 0xf0, 16, 0);
    EXPECT_EQ(out, "Got: length 16 (0x10):\n"
                   "   0 0000| f0 f1 f2 f3 f4 f5 f6 f7   f8 f9 fa fb fc fd fe ff | ................\n");
}

TEST(Hexdump, BadArguments)
{
    unsigned char byte = 0;
    // A negative length or a null buffer prints only the error line, with no heading.
    EXPECT_EQ(dump(1, "Got", &byte, -1, 10), "hexdump: invalid param len -1\n");
    EXPECT_EQ(dump(1, "Got", nullptr, 4, 10), "hexdump: invalid param buf ptr\n");
}

TEST(Hexdump, LargeOffsetsStayInsideTheLine)
{
    // 10016 bytes give 626 full lines, the last one at offset 10000, which is 2710 in hex; static
    // keeps the buffer off the stack.
    static std::array<unsigned char, 10016> big{};
    std::string out = dump(1, "Got", big.data(), static_cast<int32_t>(big.size()), 0);
    // The decimal offset 10000 has five digits, one more than the width of 4, so this prefix is
    // one character wider than the others.
    std::string last = out.substr(out.rfind("10000 2710| "));
    EXPECT_EQ(last.back(), '\n');
    EXPECT_NE(last.find("00 00 00 00 00 00 00 00   00 00 00 00 00 00 00 00 | ................\n"), std::string::npos)
        << last;
}

} // namespace
