#include "rules/rule_reader.h"

#include <cstdlib>
#include <limits>

int32_t take_rule_argument(rule_context &line, const rule_argument &argument, char **token)
{
    *token = line.cursor.next(argument.set);
    if (*token == nullptr)
        return line.reading.fault(argument.absent_code, line_copy_at::own_line, "%s", argument.missing);
    if (line.reading.after_comment(*token))
        return line.reading.fault(argument.comment_code, line_copy_at::own_line, "%s",
                                  argument.comment_missing != nullptr ? argument.comment_missing : argument.missing);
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
