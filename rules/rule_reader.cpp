#include "rules/rule_reader.h"

#include "common/console.h"
#include "common/line_buffer.h"
#include "common/tokens.h"

#include <cstdarg>
#include <cstdlib>
#include <limits>

const char *rule_file_name = "";
int16_t rule_line_number = 0;

namespace {
char *rule_cursor = nullptr;
}

void begin_rule_tokens(char *line)
{
    rule_cursor = line;
}

char *take_rule_token(const char *set)
{
    return next_token(nullptr, set, &rule_cursor);
}

int32_t rule_fault(int32_t code, line_copy_at copy, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vreader_fault(rule_file_name, rule_line_number, copy, format, args);
    va_end(args);
    return code;
}

int32_t take_rule_argument(const char *set, char **token, const char *absent_what, int32_t absent_code,
                           const char *comment_what, int32_t comment_code)
{
    *token = take_rule_token(set);
    if (*token == nullptr)
        return rule_fault(absent_code, line_copy_at::own_line, "%s", absent_what);
    if (after_comment(*token))
        return rule_fault(comment_code, line_copy_at::own_line, "%s", comment_what);
    return 0;
}

float narrow_to_float(double value)
{
    // Halfway between the largest float and 2^128: from here on rounding to
    // nearest (ties to even) gives infinity. Below it the conversion is
    // within range and rounds as usual; NaN converts to NaN.
    constexpr double overflow = 0x1.ffffffp127;
    if (value >= overflow)
        return std::numeric_limits<float>::infinity();
    if (value <= -overflow)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

float read_rule_number(const char *text)
{
    return narrow_to_float(std::strtod(text, nullptr));
}
