// The checks of an Intel HEX firmware file.
#include "hexfile/inhexverify.h"

#include "tests/support/firmware_files.h"
#include "tests/support/console_capture.h"
#include "tests/support/program_run.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unistd.h>

namespace {

// What inhexverify returned and what it printed while it ran.
struct verify_outcome {
    int32_t result;
    std::string output;
};

// The file is opened in binary mode so carriage returns reach the checker untouched, and the
// console is captured only around the call.
verify_outcome verify_text(const std::string &content)
{
    std::string path = write_temp_file("verify.hex", content);
    std::FILE *fp = std::fopen(path.c_str(), "rb");
    EXPECT_NE(fp, nullptr);
    console_capture capture;
    int32_t result = inhexverify(fp);
    verify_outcome outcome{result, capture.text()};
    std::fclose(fp);
    return outcome;
}

// A record of `bytes` zero data bytes at offset 0 with a correct checksum.
std::string zero_record(unsigned bytes)
{
    std::string line = ":";
    char head[16];
    // Count in two hex digits, offset 0000, type 00: for 4 bytes the record starts ":04000000".
    std::snprintf(head, sizeof head, "%02X000000", bytes);
    line += head;
    for (unsigned i = 0; i < bytes; ++i)
        line += "00";
    char sum[4];
    // Every byte but the count is zero, so the checksum is the count's two's complement modulo
    // 256: 4 gives FC, 128 gives 80 and 129 gives 7F.
    std::snprintf(sum, sizeof sum, "%02X", (0x100 - (bytes & 0xff)) & 0xff);
    return line + sum;
}

// The refusal of a file for the fault found on a line (counted from 1).
std::string fault_at(const char *fault, int line)
{
    char text[128];
    std::snprintf(text, sizeof text, "\a\aError: %s for line %d in Firmware file!\n", fault, line);
    return text;
}

} // namespace

TEST(HexValue, ReadsAtMostCountCharacters)
{
    struct row {
        const char *text;
        int32_t count;
        int32_t value;
    };
    // Blanks and a sign use up the count: " 5" with count 2 gives 5, but "  5" leaves no room for
    // the digit and gives 0, and "\t-\t7" needs count 4; "fffffffff" wraps to 0xffffffff, which is
    // -1.
    const row rows[] = {
        {"1F", 2, 0x1f},      {"a0", 2, 0xa0},   {"123", 2, 0x12}, {"G5", 2, 0},
        {"5G", 2, 5},         {" 5", 2, 5},      {"  5", 2, 0},    {"-5", 2, -5},
        {"+c", 2, 12},        {"\t-\t7", 4, -7}, {"-", 2, 0},      {"", 2, 0},
        {"7", 2, 7},          {"12", 0, 0},      {"12", -3, 0},    {"-80000000", 9, INT32_MIN},
        {"fffffffff", 9, -1}, // wraps instead of overflowing
    };
    for (const row &r : rows)
        EXPECT_EQ(hex_value(r.text, r.count), r.value) << '"' << r.text << "\" count " << r.count;
    // A null string reads as 0.
    EXPECT_EQ(hex_value(nullptr, 2), 0);
    // The count bounds the reading: the digit after it is not looked at.
    const char unterminated[2] = {'4', '2'};
    EXPECT_EQ(hex_value(unterminated, 1), 4);
}

TEST(InhexLineSum, AddsPairsModulo256)
{
    EXPECT_EQ(inhex_line_sum("00000001FF"), 0);
    // 04+00+00+00+01+02+03+04+F2 is 0x100, and 0 modulo 256; "FFFF" gives 0x1FE, and so 0xFE.
    EXPECT_EQ(inhex_line_sum("0400000001020304F2"), 0);
    EXPECT_EQ(inhex_line_sum("FFFF"), 0xfe);
    EXPECT_EQ(inhex_line_sum("0102F"), 0x12); // the lone last digit is a pair of its own
    EXPECT_EQ(inhex_line_sum("G501"), 0x01);  // a non-hex pair is worth 0
    // With no pairs the sum is 0.
    EXPECT_EQ(inhex_line_sum(""), 0);
}

TEST(Inhexverify, BadFilesGiveTheirCodeMessageAndLine)
{
    // The end-of-file record comes first in several rows, which shows that records after it are
    // still checked.
    const std::string eof = ":00000001FF\n";
    // The same refusal for a file with no lines and for one with no record lines.
    const std::string empty = "\a\aError: Firmware file is empty!\n";
    struct row {
        const char *what;
        std::string content;
        int32_t result;
        std::string message;
    };
    // The checksum message prints the line's sum, not the expected byte: 04+01+02+03+04+F1 is
    // 0xFF, and 01+A4 is 0xA5; "5G" counts as 5, so 01+05+FF gives 0x05. A count that disagrees
    // with the line is refused with -4 even above 128, while 129 true data bytes give -5. Data
    // offsets 0x0102 and 0x0003 give -6, and the sound files pass offsets ending in 0, 4, 8 and C.
    // A line indented before ':' counts as no record.
    const row rows[] = {
        {"checksum", eof + ":0400000001020304F1\n", -2, fault_at("checksum mismatch (0xff)", 2)},
        {"checksum above 0x7f", ":00000001A4\n", -2, fault_at("checksum mismatch (0xa5)", 1)},
        {"checksum of a non-hex character", ":000000015GFF\n", -2, fault_at("checksum mismatch (0x05)", 1)},
        {"type 06", eof + ":00000006FA\n", -3, fault_at("invalid type (06)", 2)},
        {"type 0A", ":0000000AF6\n", -3, fault_at("invalid type (0A)", 1)},
        {"type 10", ":00000010F0\n", -3, fault_at("invalid type (10)", 1)},
        {"one data byte too many", ":040000000102030405ED\n", -4, fault_at("invalid record length (4)", 1)},
        {"count above 128, line too short", ":810000007F\n", -4, fault_at("invalid record length (129)", 1)},
        {"record too short for its type", ":00\n", -4, fault_at("invalid record length (0)", 1)},
        {"record mark only", eof + ":\n", -4, fault_at("invalid record length (0)", 2)},
        {"129 data bytes", zero_record(129) + "\n", -5, fault_at("record length > 128 (129)", 1)},
        {"data at offset 0x0102", ":0401020001020304EF\n", -6, fault_at("data record offset boundary error", 1)},
        {"data at offset 0x0003", eof + ":0400030001020304EF\n", -6, fault_at("data record offset boundary error", 2)},
        {"no lines", "", -7, empty},
        {"comments and blank lines only", "# firmware\n\n  :00000001FF\n", -7, empty},
    };
    for (const row &r : rows) {
        verify_outcome outcome = verify_text(r.content);
        EXPECT_EQ(outcome.result, r.result) << r.what;
        EXPECT_EQ(outcome.output, r.message) << r.what;
    }
}

TEST(Inhexverify, LineNumbersCountEveryLineAndLinePiece)
{
    struct row {
        const char *what;
        std::string content;
        int line; // of the record of type 06
    };
    // A type 06 record is always refused with -3, so the line it is reported on shows how lines
    // were counted.
    const std::string bad = ":00000006FA";
    const row rows[] = {
        {"comment and blank line before", "# built today\n\n:00000001FF\n" + bad + "\n", 4},
        {"CR LF line ends", "# built today\r\n\r\n:00000001FF\r\n" + bad + "\r\n", 4},
        {"no line end on the last line", ":00000001FF\n" + bad, 2},
        // 600 characters are read as a piece of 511 and a piece of 89.
        {"long comment line", std::string(600, 'x') + "\n" + bad + "\n", 3},
        {"records after the end-of-file record", ":00000001FF\n:0400000001020304F2\n" + bad + "\n", 3},
    };
    for (const row &r : rows) {
        verify_outcome outcome = verify_text(r.content);
        EXPECT_EQ(outcome.result, -3) << r.what;
        EXPECT_EQ(outcome.output, fault_at("invalid type (06)", r.line)) << r.what;
    }
}

TEST(Inhexverify, SoundFilesGiveTheirRecordCount)
{
    struct row {
        const char *what;
        std::string content;
        int32_t records;
    };
    // The result counts record lines only: the end-of-file record and records after it count, but
    // comment lines starting with '#' or ';' and blank lines do not.
    const row rows[] = {
        {"end-of-file record only", ":00000001FF\n", 1},
        {"offsets ending in 0, 4, 8, C and c",
         ":0400000001020304F2\n:0400040001020304EE\n:0400080001020304EA\n:04000C0001020304E6\n"
         ":04000c0001020304E6\n",
         5},
        {"address records at any offset", ":020001020000FB\n:020003040000F7\n:0400000500000000F7\n", 3},
        {"128 data bytes (267 characters)", zero_record(128) + "\n", 1},
        {"records after the end-of-file record, comments between",
         ":00000001FF\n; note\n:0400000001020304F2\r\n\n:00000001FF", 3},
    };
    for (const row &r : rows) {
        verify_outcome outcome = verify_text(r.content);
        EXPECT_EQ(outcome.result, r.records) << r.what;
        EXPECT_EQ(outcome.output, "") << r.what;
    }
    // 1 record mark, 8 header digits, 256 data digits and 2 checksum digits make 267.
    EXPECT_EQ(zero_record(128).size(), 267u);
}

TEST(Inhexverify, NoFileIsRefused)
{
    console_capture capture;
    // A null file is refused with -1 before any reading, and the message names the function.
    EXPECT_EQ(inhexverify(nullptr), -1);
    EXPECT_EQ(capture.text(), "inhexverify: Error: param fp is invalid\n");
}

TEST(Inhexverify, RewindsAnAlreadyReadFile)
{
    std::string path = write_temp_file("reread.hex", ":00000006FA\n:00000001FF\n");
    std::FILE *fp = std::fopen(path.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    char skip[64];
    ASSERT_NE(std::fgets(skip, sizeof skip, fp), nullptr);
    console_capture capture;
    // One line was already read, yet the type 06 record on the first line is still found, so the
    // check starts from the beginning of the file.
    EXPECT_EQ(inhexverify(fp), -3);
    std::fclose(fp);
}

TEST(Inhexverify, FilesMadeByTheHexToolsVerify)
{
    for (const tool_hex_file &file : make_tool_hex_files(1000)) {
        std::vector<std::string> records = hex_records(file.path);
        ASSERT_GT(records.size(), 2u) << file.label;
        size_t longest = 0;
        for (const std::string &record : records)
            longest = std::max(longest, record.size());
        // 11 is the record mark, 8 header digits and 2 checksum digits; the longest record holds
        // file.record_bytes data bytes.
        EXPECT_EQ(longest, 11u + 2u * static_cast<size_t>(file.record_bytes)) << file.label;
        EXPECT_EQ(read_file(file.path).find('\r') != std::string::npos, file.crlf) << file.label;

        std::FILE *fp = std::fopen(file.path.c_str(), "rb");
        ASSERT_NE(fp, nullptr) << file.label;
        console_capture capture;
        // Files made by the tools verify with one count for each record that hex_records finds,
        // and print nothing.
        EXPECT_EQ(inhexverify(fp), static_cast<int32_t>(records.size())) << file.label;
        EXPECT_EQ(capture.text(), "") << file.label;
        std::fclose(fp);
    }
}

TEST(InhexCheckFile, TellsOfAnEndRecordAnywhereAndFingerprintsTheRecords)
{
    const std::string data = zero_record(4);
    const std::string end = ":00000001FF";
    auto summary_of = [](const std::string &content) {
        const std::string path = write_temp_file("summary.hex", content);
        std::FILE *fp = std::fopen(path.c_str(), "rb");
        EXPECT_NE(fp, nullptr);
        inhex_summary summary;
        console_capture quiet;
        // Each file here passes the check; only the summary is compared.
        EXPECT_GT(inhex_check_file(fp, "fw.hex", summary), 0) << content;
        std::fclose(fp);
        return summary;
    };
    struct row {
        std::string content;
        bool end_record;
    };
    const row rows[] = {
        {data + "\n" + end + "\n", true},
        {end + "\n" + data + "\n", true}, // not last: still there
        {data + "\n", false},
        {data + "\n; :00000001FF\n", false}, // a comment is no record
        {data + "\n:00000005FB\n", false},   // another type without data
    };
    // An end-of-file record counts wherever it stands, but not inside a comment, and a type 05
    // record without data is not one.
    for (const row &r : rows)
        EXPECT_EQ(summary_of(r.content).end_record, r.end_record) << r.content;

    // The fingerprint follows the records, not the lines around them.
    const uint64_t plain = summary_of(data + "\n" + end + "\n").digest;
    // Comments, CR LF endings and blank lines leave the digest unchanged.
    EXPECT_EQ(summary_of("; image\r\n" + data + "\r\n\r\n" + end + "\r\n").digest, plain);
    EXPECT_NE(summary_of(zero_record(8) + "\n" + end + "\n").digest, plain);
    // The same two records in the other order give a different digest, so record order is part of
    // the fingerprint.
    EXPECT_NE(summary_of(end + "\n" + data + "\n").digest, plain);
}

// The check reads no more than any input file may hold: a file that keeps
// growing while it is checked is refused at the limit, in the words of the
// other readers. Sparse files: nothing of their size is written to disk.
TEST(InhexCheckFile, StopsAtTheInputLimit)
{
    const std::string record = ":00000001FF\n";
    struct row {
        long long size;
        int32_t result;
        std::string message;
    };
    const row rows[] = {
        {INPUT_FILE_LIMIT, 1, ""},
        {INPUT_FILE_LIMIT + 1, INHEX_TOO_LARGE, "\a\aError: cannot read fw\\x07.hex: larger than 16 MiB\n"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.size);
        // The record, then NULs: lines that are no records.
        const std::string path = write_temp_file("big.hex", record);
        // Growing the file with truncate pads it with NUL bytes up to exactly r.size.
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(r.size)), 0);
        std::FILE *fp = std::fopen(path.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        inhex_summary summary;
        console_capture capture;
        EXPECT_EQ(inhex_check_file(fp, "fw\a.hex", summary), r.result);
        EXPECT_EQ(capture.text(), r.message);
        std::fclose(fp);
    }
}
