// Opening input files by the name typed, and the bound on what is read.
#include "common/input_file.h"
#include "common/text_reader.h"
#include "tests/support/console_capture.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

// The first line of the file opened under the name, or the messages.
std::string open_and_read(const std::string &name)
{
    std::string line;
    const std::string printed = capture_output([&] {
        std::FILE *file = open_input_file(name.c_str());
        if (file == nullptr)
            return;
        std::array<char, 64> buffer{};
        read_text_line(file, buffer.data(), static_cast<int>(buffer.size()));
        line = buffer.data();
        std::fclose(file);
    });
    return printed + line;
}

// A name that ends in blanks and names nothing opens the file without
// them; one that exists as typed opens as typed; messages show the name
// as typed, control characters escaped.
TEST(InputFile, TrailingBlanksAndNamesInMessages)
{
    const std::string plain = write_temp_file("plain.cfg", "plain\n");
    write_temp_file("both.cfg", "without\n");
    const std::string both = write_temp_file("both.cfg ", "with\n");
    const std::string missing = test_folder() + "/missing.cfg ";
    const std::string escape = test_folder() + "/\x1b[2J\a.cfg";
    struct row {
        std::string typed;
        std::string result;
    };
    const row rows[] = {
        {plain + "  \t ", "plain\n"},
        {both, "with\n"},
        {both + " ", "without\n"}, // every trailing blank is left off
        {missing, "\a\aError: cannot open " + missing + "\n"},
        {escape, "\a\aError: cannot open " + test_folder() + "/\\x1B[2J\\x07.cfg\n"},
        {test_folder() + "/ ", "\a\aError: cannot open " + test_folder() + "/ : a folder, not a file\n"},
    };
    for (const row &r : rows)
        EXPECT_EQ(open_and_read(r.typed), r.result) << r.typed;
}

// What is read of a file is bounded: a file that grows past the limit
// while it is read ends there, one that reaches it exactly is read whole.
TEST(InputFile, ReadingEndsAtTheLimit)
{
    for (const std::string content : {"0123456789", "0123456789\n"}) {
        const std::string path = write_temp_file("bounded", content);
        std::FILE *file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        input_source source{file, 10};
        std::string read;
        for (int c = source.take(); c != EOF; c = source.take())
            read += static_cast<char>(c);
        EXPECT_EQ(read, "0123456789");
        EXPECT_EQ(source.over_limit(), content.size() > 10);
        EXPECT_FALSE(source.failed());
        std::fclose(file);
    }
}

} // namespace
