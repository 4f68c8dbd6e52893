/*
 * Writes a hex dump of a buffer to a stream. An optional title chosen by flags comes first. Then
 * come lines of up to 16 bytes, each with the decimal and hex offset, two groups of eight hex
 * pairs and the bytes as characters, with a dot for any byte outside printable ASCII. A column
 * header is repeated every header_interval lines, with a blank line before each after the first;
 * an interval of 0 prints none. A null stream, a null buffer or a negative length prints a message
 * and dumps nothing; the null-stream message goes to stderr.
 */
#include "common/hexdump.h"

#include <array>
#include <cstring>

namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";
constexpr char COLUMN_HEADER[] = "Dec  Hex |  0  1  2  3  4  5  6  7    8  9  a  b  c  d  e  f | 0123456789abcdef\n";

// Positions of the fixed columns of a dump line.
constexpr int FIRST_HEX = 11;
constexpr int SECOND_HEX = 37;
constexpr int CHAR_BAR = 61;
constexpr int FIRST_CHAR = 63;

} // namespace

void hexdump(std::FILE *stream, int32_t flags, const char *label, const void *buffer, int32_t length,
             int32_t header_interval)
{
    if (stream == nullptr) {
        std::fputs("hexdump: invalid param file ptr\n", stderr);
        return;
    }
    if (buffer == nullptr) {
        std::fputs("hexdump: invalid param buf ptr\n", stream);
        return;
    }
    if (length < 0) {
        std::fprintf(stream, "hexdump: invalid param len %d\n", length);
        return;
    }

    const char *separator = (label != nullptr && label[0] != '\0') ? ": " : "";
    // Flags 0 shows the buffer's address, bit 1 the label and length, bit 2 (when bit 1 is clear)
    // a bare length; any other value prints no title.
    if (flags == 0) {
        if (label == nullptr)
            std::fprintf(stream, "hexdump: buffer addr 0x%p, length %d (0x%x):\n", buffer, length,
                         static_cast<unsigned>(length));
        else
            std::fprintf(stream, "hexdump: %s%sbuffer addr 0x%p, length %d (0x%x):\n", label, separator, buffer, length,
                         static_cast<unsigned>(length));
    } else if (flags & 1) {
        if (label == nullptr)
            std::fprintf(stream, "hexdump: length %d (0x%x):\n", length, static_cast<unsigned>(length));
        else
            std::fprintf(stream, "%s%slength %d (0x%x):\n", label, separator, length, static_cast<unsigned>(length));
    } else if (flags & 2) {
        std::fprintf(stream, "length %d (0x%x):\n", length, static_cast<unsigned>(length));
    }

    const auto *bytes = static_cast<const unsigned char *>(buffer);
    // Room for the widest offset field as well as the 80-column line.
    std::array<char, 96> line{};
    int lines = 0;
    // The step never passes length, so offsets near the 32-bit limit
    // cannot overflow.
    for (int32_t offset = 0; offset<length; offset = length - offset> 16 ? offset + 16 : length, ++lines) {
        if (header_interval != 0 && lines % header_interval == 0) {
            if (lines != 0)
                std::fputc('\n', stream);
            std::fputs(COLUMN_HEADER, stream);
        }
        // Only the last line can hold fewer than 16 bytes; with length 0 the loop never runs and
        // only the title is written.
        int count = length - offset < 16 ? static_cast<int>(length - offset) : 16;
        // "%4d %04x| " is 11 characters for offsets below 10000, e.g. offset 16 gives "  16 0010|
        // ", so the first hex pair starts at FIRST_HEX; offset 10000 gives 12 characters and a
        // shift of 1.
        int start = std::snprintf(line.data(), line.size(), "%4d %04x| ", offset, static_cast<unsigned>(offset));
        // Offsets of 10000 and above widen the offset field; the columns
        // then follow it instead of overlapping it.
        int shift = start > FIRST_HEX ? start - FIRST_HEX : 0;
        // Blanks everything from the offset field to the character column, overwriting the NUL
        // snprintf left, so that a short last line still has its bar in place.
        std::memset(line.data() + start, ' ', FIRST_CHAR + shift - start);
        for (int i = 0; i < count; ++i) {
            // Byte 7 lands at 32 and byte 8 at 37, which leaves the wider gap between the two
            // groups of eight that the header shows.
            int at = (i < 8 ? FIRST_HEX + 3 * i : SECOND_HEX + 3 * (i - 8)) + shift;
            line[at] = HEX_DIGITS[bytes[offset + i] >> 4];
            line[at + 1] = HEX_DIGITS[bytes[offset + i] & 0x0f];
        }
        line[CHAR_BAR + shift] = '|';
        int at = FIRST_CHAR + shift;
        for (int i = 0; i < count; ++i) {
            unsigned char c = bytes[offset + i];
            line[at++] = (c >= 0x20 && c <= 0x7e) ? static_cast<char>(c) : '.';
        }
        // With the widest offset (ten decimal digits, eight hex) the shift is 10, so at reaches at
        // most 90, within the 96-byte line.
        line[at++] = '\n';
        // Written by count rather than as a C string, since the line holds no terminating NUL.
        std::fwrite(line.data(), 1, static_cast<size_t>(at), stream);
    }
}
