/*
 * Generates a small Intel HEX file: three 16-byte data records at offsets 0x00, 0x10 and 0x20,
 * then an end record. firmware_file_text gives the file with CRLF line ends and a comment line
 * before the third record. firmware_file_records gives the records alone, each ending in a
 * carriage return.
 */
#include "fuzz/firmware_file.h"

#include <array>
#include <cstdio>

namespace {

// A data record of 16 bytes at the offset, its checksum computed.
std::string data_record(unsigned offset)
{
    std::array<unsigned, 16> data{};
    // The checksum sum starts with the count 0x10 and both offset bytes; the type 00 adds nothing.
    unsigned sum = 16 + (offset >> 8) + (offset & 0xFF);
    std::string line(":10");
    std::array<char, 8> field{};
    std::snprintf(field.data(), field.size(), "%04X00", offset);
    line += field.data();
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = (offset + 37 * static_cast<unsigned>(i)) & 0xFF;
        sum += data[i];
        std::snprintf(field.data(), field.size(), "%02X", data[i]);
        line += field.data();
    }
    // Two's complement of the low byte: a sum of 0x1F0 gives 0x10.
    std::snprintf(field.data(), field.size(), "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + field.data();
}

std::vector<std::string> record_lines()
{
    return {data_record(0x0000), data_record(0x0010), data_record(0x0020), ":00000001FF"};
}

} // namespace

std::string firmware_file_text()
{
    const std::vector<std::string> records = record_lines();
    std::string text;
    for (size_t i = 0; i < records.size(); ++i) {
        if (i == 2)
            text += "; not a record: skipped, but counted in the line numbers\r\n";
        text += records[i] + "\r\n";
    }
    return text;
}

std::vector<std::string> firmware_file_records()
{
    std::vector<std::string> records = record_lines();
    for (std::string &record : records)
        record += '\r';
    return records;
}
