// Characters of the ASCII texts the utility reads: files, command lines
// and device replies. The program never changes its locale, so these are
// what the C library's classes mean here, without their sign traps.
//
//   is_blank, is_digit, digit_value     classes and digit values
//   to_upper, to_lower, upper_case      case, of a character or a whole text
//   is_control_char, find_control_char  what a check of a name refuses (a tab is a blank)
#pragma once

// A blank or a tab: what separates the parts of a number in the texts
// the device and the firmware files hold.
constexpr bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

constexpr bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// The value of c as a digit of any base up to 36: 0-9, then a or A for
// 10 up to z or Z for 35; NOT_A_DIGIT for any other character. A digit of
// base b is one whose value is below b.
inline constexpr int NOT_A_DIGIT = 99;
constexpr int digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return NOT_A_DIGIT;
}

constexpr char to_upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char to_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Turns a text into upper case in place.
constexpr void upper_case(char *text)
{
    for (; *text != '\0'; ++text)
        *text = to_upper(*text);
}

// A control character: 0x00-0x1F and 0x7F. A tab is a blank, never a
// control character; bytes from 0x80 up are not control characters
// either (they are the characters of other code pages).
constexpr bool is_control_char(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7F;
}

// The first control character of a text, or null when it has none.
constexpr const char *find_control_char(const char *text)
{
    for (; *text != '\0'; ++text)
        if (is_control_char(*text))
            return text;
    return nullptr;
}
