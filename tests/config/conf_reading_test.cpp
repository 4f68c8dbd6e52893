// Line handling of the reader: long lines, line numbers, line ends, the
// file that grows while it is read.
#include "config_fixture.h"
#include "common/input_file.h"
#include "tests/support/test_folder.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>

namespace {

using ConfReading = config_test;

// The rest of a line past 255 characters belongs to that line: blanks
// and comment there are skipped, anything else refuses the line. It is
// never read as a line of its own, and line numbers stay the file's.
TEST_F(ConfReading, LongLines)
{
    const std::string dashes(254, '-');
    const std::string blanks(250, ' ');
    struct row {
        std::string text;
        int32_t code;
        std::string message; // "@" stands for "<file>[<line>]"
    };
    const row rows[] = {
        // A separator whose tail would have set the call sign.
        {"#" + dashes + " call EVIL\nssid 5\n", 0, "Configuration items processed 1\n"},
        {"ssid 5" + blanks + "   \t  \r\n", 0, "Configuration items processed 1\n"},
        {"ssid 5" + blanks + "   # call EVIL\n", 0, "Configuration items processed 1\n"},
        {"ssid 5 ; note" + blanks + "call EVIL\n", 0, "Configuration items processed 1\n"},
        {"ssid 5" + blanks + "call EVIL\n", -12,
         "\a\aError: @: line too long (more than 255 characters): ssid 5" + blanks.substr(0, 249)},
        // Lines of exactly 255 characters and longer: the next line is line 2.
        {"#" + dashes + "\nbogus\n", -7, "\a\aError: @: command bogus invalid: bogus"},
        {"#" + dashes + "\r\nbogus\n", -7, "\a\aError: @: command bogus invalid: bogus"},
        {std::string(5000, '#') + "\nbogus\n", -7, "\a\aError: @: command bogus invalid: bogus"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.text.substr(0, 20));
        tested = session{};
        const std::string path = write_temp_file("long.cfg", r.text);
        reading result = read_config(path);
        EXPECT_EQ(result.code, r.code);
        std::string expected = r.message;
        if (size_t at = expected.find('@'); at != std::string::npos)
            expected.replace(at, 1, path + (r.code == -12 ? "[1]" : "[2]"));
        EXPECT_EQ(result.output, r.code == 0 ? expected : expected + "\n");
        EXPECT_EQ(std::string(tested.config.station_call), "NOTSET");
        EXPECT_EQ(tested.config.ssid, r.code == 0 ? 5 : 0);
    }
}

// CR LF ends are dropped whole, also before an empty line and when a stray
// CR stands before them; a last line without a line end keeps every
// character. Files from DOS-era editors end with Ctrl-Z: nothing after it
// is read.
TEST_F(ConfReading, LineEndsAndCtrlZ)
{
    struct row {
        const char *text;
        const char *output;
        const char *beacon_comment;
    };
    const row rows[] = {
        {"bcomment hi there\r\n\r\ncontrolcall ab1z\r\r\nssid 12", "Configuration items processed 3\n", "hi there"},
        {"ssid 12\r\ncontrolcall ab1z\x1a\r\nbogus\n", "Configuration items processed 2\n", ""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.text);
        tested = session{};
        reading result = read_config(write_temp_file("line-ends.cfg", r.text));
        EXPECT_EQ(result.code, 0);
        EXPECT_EQ(result.output, r.output);
        EXPECT_EQ(std::string(tested.config.beacon_comment), r.beacon_comment);
        EXPECT_EQ(std::string(tested.config.control_call), "AB1Z");
        EXPECT_EQ(tested.config.ssid, 12);
    }
}

// Messages name the file's real line, also past the 16 bits of a signed
// number.
TEST_F(ConfReading, MessagesNameTheRealLineNumber)
{
    for (const int bad_line : {32767, 32768, 65536, 70000}) {
        tested = session{};
        std::string text;
        for (int line = 1; line < bad_line; ++line)
            text += "#\n";
        const std::string path = write_temp_file("many.cfg", text + "bogus\n");
        const reading r = read_config(path);
        EXPECT_EQ(r.code, -7);
        EXPECT_EQ(r.output, "\a\aError: " + path + "[" + std::to_string(bad_line) + "]: command bogus invalid: bogus\n");
    }
}

TEST_F(ConfReading, SuccessAfterFailureSetsConfigProcessed)
{
    ASSERT_EQ(read_config(write_temp_file("bad.cfg", "nope\n")).code, -7);
    EXPECT_EQ(tested.config_processed, 0);
    ASSERT_EQ(read_config(write_temp_file("good.cfg", "ssid 1\n")).code, 0);
    EXPECT_EQ(tested.config_processed, 1);
}

// A console that appends a block to the file being read at every message
// it is given: the file grows while it is read, as one that another
// program is still writing, and keeps a block ahead of the reader.
struct growing_file {
    std::FILE *append;
    std::string block;
    std::string printed;
};

ssize_t grow_on_write(void *cookie, const char *text, size_t size)
{
    auto *file = static_cast<growing_file *>(cookie);
    file->printed.append(text, size);
    if (file->printed.size() > 4096)
        file->printed.erase(0, file->printed.size() - 4096);
    // Twice the limit at most: a reader without the bound reaches the end
    // there instead of filling the disk.
    if (std::ftell(file->append) < 2 * INPUT_FILE_LIMIT) {
        std::fwrite(file->block.data(), 1, file->block.size(), file->append);
        std::fflush(file->append);
    }
    return static_cast<ssize_t>(size);
}

TEST_F(ConfReading, AFileThatGrowsWhileItIsReadEndsAtTheLimit)
{
    // A beacon comment too long for the image (its warning grows the file)
    // and a comment line of 64 KiB.
    growing_file file{nullptr, "bcomment " + std::string(50, 'c') + "\n#" + std::string(65536, '-') + "\n", ""};
    const std::string path = write_temp_file("growing.cfg", file.block + file.block);
    file.append = std::fopen(path.c_str(), "ab");
    ASSERT_NE(file.append, nullptr);
    std::FILE *console = fopencookie(&file, "w", {nullptr, grow_on_write, nullptr, nullptr});
    ASSERT_NE(console, nullptr);
    std::setvbuf(console, nullptr, _IONBF, 0);
    std::FILE *saved = con_out;
    con_out = console;
    const conf_outcome read = conf_process(path.c_str(), tested.config);
    tested.keep(read);
    const int32_t code = read.code;
    con_out = saved;
    std::fclose(console);
    std::fclose(file.append);

    EXPECT_EQ(code, CONF_TOO_LARGE);
    const std::string refusal = "\a\aError: cannot read " + path + ": larger than 16 MiB\n";
    ASSERT_GE(file.printed.size(), refusal.size());
    EXPECT_EQ(file.printed.substr(file.printed.size() - refusal.size()), refusal);
    EXPECT_EQ(tested.config_processed, 0);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_LT(info.st_size, INPUT_FILE_LIMIT + 4 * static_cast<long long>(file.block.size()));
}

} // namespace
