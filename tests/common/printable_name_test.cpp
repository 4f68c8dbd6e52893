// Names shown with their control characters escaped, and what counts as
// a control character.
#include "common/chars.h"
#include "common/printable_name.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

TEST(PrintableName, ControlCharactersAreEscapedAndNothingElse)
{
    struct row {
        std::string name;
        std::string shown;
    };
    const row rows[] = {
        {"station.cfg", "station.cfg"},
        {"a b\tc.cfg", "a b\tc.cfg"}, // blanks and tabs stay
        {"\x1b[2Jx", "\\x1B[2Jx"},
        {"\x01\x1f\x7f", "\\x01\\x1F\\x7F"},
        {"caf\xc3\xa9\x80\xff", "caf\xc3\xa9\x80\xff"}, // bytes from 0x80 up are no control characters
        {"", ""},
    };
    for (const row &r : rows)
        EXPECT_EQ(shown_name(r.name.c_str()).c_str(), r.shown) << r.shown;
}

TEST(PrintableName, WhatDoesNotFitIsLeftOffWithoutHalfAnEscape)
{
    std::array<char, 7> out{};
    EXPECT_EQ(printable_name("ab\x01" "cd", out.data(), out.size()), 6u);
    EXPECT_EQ(std::string(out.data()), "ab\\x01");
    EXPECT_EQ(printable_name("abc\x01", out.data(), out.size()), 3u);
    EXPECT_EQ(std::string(out.data()), "abc");
    // A typed name of 255 control characters fits whole.
    const std::string bells(255, '\a');
    EXPECT_EQ(std::string(shown_name(bells.c_str()).c_str()).size(), 4u * 255);
}

TEST(Chars, ControlCharacters)
{
    for (int c = 0; c < 256; ++c) {
        const bool expected = (c < 0x20 && c != '\t') || c == 0x7F;
        EXPECT_EQ(is_control_char(static_cast<char>(c)), expected) << c;
    }
    EXPECT_EQ(find_control_char("N0\tCALL"), nullptr);
    const char call[] = "N0\x01\x1bX";
    EXPECT_EQ(find_control_char(call), call + 2);
}

} // namespace
