// Characters of the ASCII texts the utility reads: files, command lines
// and device replies. The program never changes its locale, so these are
// what the C library's classes mean here, without their sign traps.
#pragma once

constexpr bool is_digit(char c)
{
    return c >= '0' && c <= '9';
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
