// One reading of a file, line by line: numbers, the untouched copy beside
// the line that is cut into tokens, the comment, and the long-line rule.
#include "common/line_reader.h"
#include "common/token_cursor.h"
#include "tests/support/console_capture.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

constexpr reading_refusals refusals{-3, -4, -12, -13, line_copy_at::after_colon};

std::FILE *open_text(const std::string &text)
{
    return std::fopen(write_temp_file("lines.cfg", text).c_str(), "rb");
}

} // namespace

TEST(LineReader, NumbersTheLinesAndKeepsTheCopyWhileTheLineIsCut)
{
    line_reader reading{"lines.cfg", open_text("call N0CALL ; said\r\n\nssid 3\n"),
                        line_end::carriage_return_and_line_feed};
    int32_t code = 1;
    ASSERT_TRUE(reading.next_line(refusals, code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(reading.number(), 1);
    token_cursor cursor{reading.line()};
    EXPECT_STREQ(cursor.next(" "), "call");
    EXPECT_STREQ(cursor.next(" "), "N0CALL");
    ASSERT_NE(reading.comment(), nullptr);
    EXPECT_EQ(*reading.comment(), ';');
    EXPECT_FALSE(reading.after_comment(cursor.next(" ")));
    const char *said = cursor.next(" ");
    EXPECT_STREQ(said, "said");
    EXPECT_TRUE(reading.after_comment(said));
    EXPECT_EQ(cursor.next(" "), nullptr);
    EXPECT_STREQ(cursor.rest(), "");
    EXPECT_STREQ(reading.copy(), "call N0CALL ; said");

    ASSERT_TRUE(reading.next_line(refusals, code));
    EXPECT_EQ(reading.number(), 2);
    EXPECT_STREQ(reading.copy(), "");
    EXPECT_EQ(reading.comment(), nullptr);
    ASSERT_TRUE(reading.next_line(refusals, code));
    EXPECT_EQ(reading.number(), 3);
    EXPECT_STREQ(reading.line(), "ssid 3");
    EXPECT_FALSE(reading.next_line(refusals, code));
    EXPECT_EQ(code, 0);
}

TEST(LineReader, TheLineEndChosenDecidesAboutALoneCarriageReturn)
{
    for (const line_end end : {line_end::carriage_return_and_line_feed, line_end::line_feed}) {
        line_reader reading{"lines.cfg", open_text("x\r\r\n"), end};
        int32_t code = 0;
        ASSERT_TRUE(reading.next_line(refusals, code));
        EXPECT_STREQ(reading.copy(), end == line_end::line_feed ? "x\r" : "x");
    }
}

TEST(LineReader, TheRestOfALongLineMayHoldOnlyBlanksAndComment)
{
    const std::string first(line_reader::longest_line, 'a');
    struct long_line {
        std::string rest;
        int32_t code; // 0: the line is read
        const char *message;
    };
    const long_line cases[] = {
        {"  \t ", 0, ""},
        {"  # comment z", 0, ""},
        {std::string("\0 \0\t", 4), 0, ""},
        {"  z", -12, "line too long (more than 255 characters)"},
        // A NUL would end the line for the readers: what follows it would
        // be lost unseen.
        {std::string(1, '\0') + "z", -13, "control character \\x00 in the line"},
        {std::string("# c\0z", 5), -13, "control character \\x00 in the line"},
    };
    for (const long_line &c : cases) {
        SCOPED_TRACE(c.rest);
        line_reader reading{"lines.cfg", open_text(first + c.rest + "\nnext\n"), line_end::line_feed};
        int32_t code = 0;
        const std::string printed = capture_output([&] { EXPECT_EQ(reading.next_line(refusals, code), c.code == 0); });
        EXPECT_EQ(reading.number(), 1);
        EXPECT_STREQ(reading.copy(), first.c_str());
        EXPECT_EQ(code, c.code);
        if (c.code != 0) {
            EXPECT_EQ(printed, "\a\aError: lines.cfg[1]: " + std::string(c.message) + ": " + first + "\n");
            continue;
        }
        EXPECT_EQ(printed, "");
        // The rest belongs to the long line: the next reading is the next line.
        ASSERT_TRUE(reading.next_line(refusals, code));
        EXPECT_EQ(reading.number(), 2);
        EXPECT_STREQ(reading.copy(), "next");
    }
}

// A NUL ends the line for the readers. Behind it only NULs and blanks may
// follow (a zero-filled tail); anything else would be cut off unseen, so
// the line is refused and shown whole.
TEST(LineReader, ANulWithMoreBehindItRefusesTheLine)
{
    const std::string long_head(line_reader::longest_line - 1, 'a');
    struct row {
        std::string text; // the file, after a first line "ok"
        line_end end;
        const char *line; // as the reader sees it; null: refused
        std::string shown; // the copy in the refusal
    };
    const row rows[] = {
        {std::string("call N0\0\0 \t\0\n", 13), line_end::line_feed, "call N0", ""},
        {std::string("call N0\0\r\n", 11), line_end::carriage_return_and_line_feed, "call N0", ""},
        {std::string("call N0\0CALL\n", 13), line_end::line_feed, nullptr, "call N0\\x00CALL"},
        {std::string("\0x\n", 3), line_end::line_feed, nullptr, "\\x00x"},
        {std::string("pass src N0\0 \0CALL\r\n", 20), line_end::carriage_return_and_line_feed, nullptr,
         "pass src N0\\x00 \\x00CALL"},
        // The NUL among the first 255 characters, the text in the rest.
        {long_head + std::string("\0z\n", 3), line_end::line_feed, nullptr, long_head + "\\x00"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.shown);
        line_reader reading{"lines.cfg", open_text("ok\n" + r.text + "\nnext\n"), r.end};
        int32_t code = 0;
        ASSERT_TRUE(reading.next_line(refusals, code));
        bool read = false;
        const std::string printed = capture_output([&] { read = reading.next_line(refusals, code); });
        EXPECT_EQ(reading.number(), 2);
        if (r.line != nullptr) {
            EXPECT_TRUE(read);
            EXPECT_EQ(code, 0);
            EXPECT_EQ(printed, "");
            EXPECT_STREQ(reading.line(), r.line);
            EXPECT_STREQ(reading.copy(), r.line);
            continue;
        }
        EXPECT_FALSE(read);
        EXPECT_EQ(code, -13);
        EXPECT_EQ(printed, "\a\aError: lines.cfg[2]: control character \\x00 in the line: " + r.shown + "\n");
    }
}

TEST(LineReader, FaultsAndWarningsNameTheFileAndLineAndShowTheCopyWhereAsked)
{
    line_reader reading{"lines.cfg", open_text("\nlat 91\n"), line_end::line_feed};
    int32_t code = 0;
    ASSERT_TRUE(reading.next_line(refusals, code));
    ASSERT_TRUE(reading.next_line(refusals, code));
    token_cursor cursor{reading.line()};
    cursor.next(" ");
    std::string printed = capture_output(
        [&] { EXPECT_EQ(reading.fault(-11, line_copy_at::own_line, "invalid %s", cursor.next(" ")), -11); });
    EXPECT_EQ(printed, "\a\aError: lines.cfg[2]: invalid 91:\nlat 91\n");
    printed = capture_output([&] { reading.warning(line_copy_at::none, "look"); });
    EXPECT_EQ(printed, "\a\aWarning: lines.cfg[2]: look\n");
}
