/*
 * Checks an Intel HEX firmware file before it is sent. inhex_check_file rewinds the file and pulls
 * each line that starts with ":" through read_hex_record. inhex_check_record then finds the line's
 * first fault with inhex_record_fault and prints it with inhex_report_fault. The first faulty
 * record ends the check with its negative code. Sound records add to a record count, an end-record
 * flag and an FNV-1a digest, all held in a local summary that is copied out only when the whole
 * file passes. hex_value and inhex_line_sum supply the numbers the checks compare.
 */
#include "hexfile/inhexverify.h"

#include "common/chars.h"
#include "common/console.h"
#include "common/text_reader.h"

#include <array>
#include <cstring>

namespace {

// Characters of a record line: mark, count, offset, type, checksum.
constexpr uint32_t RECORD_FRAME_CHARS = 11;
// Positions in a record line.
constexpr size_t TYPE_HIGH = 7;
constexpr size_t TYPE_LOW = 8;
constexpr size_t OFFSET_LAST_DIGIT = 6;

// The record's byte count field, as the checks read it.
uint32_t record_byte_count(const char *line)
{
    // A signed text such as "-1" makes hex_value negative, and the uint16_t cast turns that into
    // 65535, which the length check then refuses. ":10..." gives 16.
    return static_cast<uint16_t>(hex_value(line + 1, 2));
}

} // namespace

int32_t read_hex_record(input_source &source, char *line, int size, uint32_t *line_number)
{
    // Lines without the record mark are skipped but still counted, so line_number stays the file's
    // own line number in the error messages.
    for (;;) {
        if (read_text_from(source, line, size) == 0)
            return -1;
        ++*line_number;
        const auto length = static_cast<int32_t>(drop_line_end(line));
        if (line[0] == ':')
            return length;
    }
}

int32_t hex_value(const char *text, int32_t count)
{
    if (text == nullptr || count < 1)
        return 0;
    int32_t i = 0;
    while (i < count && is_blank(text[i]))
        ++i;
    bool negative = false;
    if (i < count && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    while (i < count && is_blank(text[i]))
        ++i;
    // Unsigned arithmetic: a long text wraps instead of overflowing.
    uint32_t value = 0;
    // Digits end at the first character whose digit_value is 16 or more. For example, "1A" gives
    // 26, and " -0F" with a count of 4 gives -15.
    while (i < count) {
        const int digit = digit_value(text[i]);
        if (digit >= 16)
            break;
        value = value * 16u + static_cast<uint32_t>(digit);
        ++i;
    }
    // Negating in unsigned arithmetic lets "-80000000" come back as INT32_MIN without signed
    // overflow.
    if (negative)
        value = 0u - value;
    return static_cast<int32_t>(value);
}

uint8_t inhex_line_sum(const char *text)
{
    uint8_t sum = 0;
    if (text == nullptr)
        return sum;
    // A sound record sums to 0 mod 256. The end record ":00000001FF" adds 00+00+00+01+FF = 0x100,
    // which is 0. With an odd length, the last pair is one digit plus the NUL, and the break stops
    // the step past the terminator.
    for (size_t i = 0; text[i] != '\0'; i += 2) {
        sum = static_cast<uint8_t>(sum + hex_value(text + i, 2));
        if (text[i + 1] == '\0')
            break;
    }
    return sum;
}

// The checks run in a fixed order (checksum, type, length, size, alignment), and only the first
// fault is returned.
int32_t inhex_record_fault(const char *line, size_t length)
{
    if (inhex_line_sum(line + 1) != 0)
        return INHEX_CHECKSUM;
    // A line too short to hold its type field is left to the length
    // check, which it always fails (it is shorter than any record).
    if (length > TYPE_LOW && (line[TYPE_HIGH] != '0' || line[TYPE_LOW] < '0' || line[TYPE_LOW] > '5'))
        return INHEX_TYPE;
    const uint32_t byte_count = record_byte_count(line);
    // Length counts the mark too: 11 frame characters plus two per data byte, so a count of 0x10
    // needs 43 characters.
    if (length != RECORD_FRAME_CHARS + 2 * byte_count)
        return INHEX_LENGTH;
    // A record of more than 128 bytes can still pass the length check, since 269 characters fit in
    // the line buffer.
    if (byte_count > FIRMWARE_MAX_RECORD_BYTES)
        return INHEX_TOO_LONG;
    // Only data records (type 00) are checked here. The offset's last hex digit must be 0, 4, 8 or
    // C, so 0x0104 passes and 0x0102 fails.
    if (line[TYPE_HIGH] == '0' && line[TYPE_LOW] == '0' && std::strchr("048Cc", line[OFFSET_LAST_DIGIT]) == nullptr)
        return INHEX_ALIGNMENT;
    return 0;
}

void inhex_report_fault(int32_t fault, const char *line, unsigned long number)
{
    // Fault 0, or any code not listed, prints nothing. The checksum message recomputes the sum so
    // that it can show it.
    switch (fault) {
    case INHEX_CHECKSUM:
        con_print("\a\aError: checksum mismatch (0x%02x) for line %lu in Firmware file!\n",
                  static_cast<unsigned>(inhex_line_sum(line + 1)), number);
        break;
    case INHEX_TYPE:
        con_print("\a\aError: invalid type (%c%c) for line %lu in Firmware file!\n", line[TYPE_HIGH], line[TYPE_LOW],
                  number);
        break;
    case INHEX_LENGTH:
        con_print("\a\aError: invalid record length (%u) for line %lu in Firmware file!\n",
                  static_cast<unsigned>(record_byte_count(line)), number);
        break;
    case INHEX_TOO_LONG:
        con_print("\a\aError: record length > 128 (%u) for line %lu in Firmware file!\n",
                  static_cast<unsigned>(record_byte_count(line)), number);
        break;
    case INHEX_ALIGNMENT:
        con_print("\a\aError: data record offset boundary error for line %lu in Firmware file!\n", number);
        break;
    default:
        break;
    }
}

int32_t inhex_check_record(const char *line, size_t length, unsigned long number)
{
    const int32_t fault = inhex_record_fault(line, length);
    inhex_report_fault(fault, line, number);
    return fault;
}

bool inhex_is_end_record(const char *line)
{
    // Checking the length first keeps the reads of positions 7 and 8 inside the string.
    return std::strlen(line) > TYPE_LOW && line[TYPE_HIGH] == '0' && line[TYPE_LOW] == '1';
}

uint64_t inhex_digest_add(uint64_t digest, const char *line, size_t length)
{
    // FNV-1a over the line and a byte that no line holds, so that lines
    // joined differently do not give the same fingerprint.
    constexpr uint64_t PRIME = 1099511628211ULL;
    for (size_t i = 0; i < length; ++i)
        digest = (digest ^ static_cast<unsigned char>(line[i])) * PRIME;
    return (digest ^ 0x0AU) * PRIME;
}

int32_t inhex_check_file(std::FILE *fp, const char *name, inhex_summary &summary)
{
    // The summary is cleared first, so a refused file leaves a zero summary behind.
    summary = inhex_summary{};
    if (fp == nullptr) {
        con_print("inhexverify: Error: param fp is invalid\n");
        return INHEX_NO_FILE;
    }
    // Starting from the file's beginning is what lets a second check of the same open file give
    // the same result.
    std::rewind(fp);
    input_source source{fp};
    std::array<char, FIRMWARE_LINE_SIZE> line{};
    uint32_t line_number = 0;
    inhex_summary found;

    for (int32_t read = 0;
         (read = read_hex_record(source, line.data(), static_cast<int>(line.size()), &line_number)) >= 0;) {
        const auto length = static_cast<size_t>(read);
        ++found.records;
        const int32_t fault = inhex_check_record(line.data(), length, line_number);
        // A fault returns before the summary is copied out.
        if (fault != 0)
            return fault;
        found.end_record = found.end_record || inhex_is_end_record(line.data());
        found.digest = inhex_digest_add(found.digest, line.data(), length);
    }
    // read_hex_record gives -1 both at the end of the file and at the limit; only over_limit tells
    // them apart.
    if (source.over_limit()) {
        report_input_over_limit(name);
        return INHEX_TOO_LARGE;
    }
    // A file of only non-record lines counts as empty.
    if (found.records == 0) {
        con_print("\a\aError: Firmware file is empty!\n");
        return INHEX_EMPTY;
    }
    summary = found;
    // A passing file always returns a count of at least 1, so no result is 0.
    return found.records;
}

int32_t inhexverify(std::FILE *fp)
{
    inhex_summary summary;
    return inhex_check_file(fp, "Firmware file", summary);
}
