#include "angles/dmctodeg.h"
#include "common/line_buffer.h"
#include "rules/rule_reader.h"
#include "common/console.h"
#include "common/numbers.h"

#include <array>
#include "common/abbreviation.h"

namespace {

inline constexpr int MATCH_INDEX_MAX = 8;

// Compass direction words; the code is the index + 1.
constexpr std::array<const char *, 8> compass_words = {"N", "NE", "E", "SE", "S", "SW", "W", "NW"};

// The comparisons are written so that NaN fails every range.
bool within(float value, float low, float high)
{
    return value >= low && value <= high;
}

// One angle argument read with dmctodeg (which prints its own message for
// a text it cannot read and returns ANGLE_INVALID, outside every range).
struct angle_argument {
    const char *set;
    const char *missing;   // missing message, absent or inside the comment
    int32_t absent_code;
    int32_t comment_code;
    const char *invalid;   // range message, followed by the value
    int32_t invalid_code;
    float low;
    float high;
};

int32_t read_angle(const angle_argument &arg, rule_entry &rule, int cell)
{
    char *token;
    if (int32_t code = take_rule_argument(arg.set, &token, arg.missing, arg.absent_code, arg.missing,
                                          arg.comment_code);
        code != 0)
        return code;
    float value = dmctodeg(token);
    if (!within(value, arg.low, arg.high)) {
        return rule_fault(arg.invalid_code, line_copy_at::own_line, "%s: %f", arg.invalid, static_cast<double>(value));
    }
    set_rule_float(rule, cell, value);
    return 0;
}

int32_t read_call_rule(rule_entry &rule, call_kind kind)
{
    char *token;
    int32_t code = kind == call_kind::destination
                       ? take_rule_argument(RULE_SET_ARGUMENT, &token, "missing Destination", -11,
                                            "missing Destination string", -8)
                       : take_rule_argument(RULE_SET_ARGUMENT, &token, "missing Source", -13,
                                            "missing Source string", -12);
    if (code != 0)
        return code;
    return read_call_text(token, kind, rule);
}

int32_t read_circle(rule_entry &rule)
{
    char *token;
    if (int32_t code = take_rule_argument(RULE_SET_WORD, &token, "missing Radius", -25, "missing Range", -14);
        code != 0)
        return code;
    float radius = read_rule_number(token);
    if (!(radius > 0)) {
        return rule_fault(-16, line_copy_at::own_line, "invalid Circle Radius, must be > 0: %f", static_cast<double>(radius));
    }
    set_rule_float(rule, 0, radius);
    if (int32_t code = read_angle({RULE_SET_ANGLE, "missing Latitude", -24, -17,
                                   "invalid Latitude range [-90..90]", -19, -90, 90},
                                  rule, 1);
        code != 0)
        return code;
    return read_angle({RULE_SET_LAST_ANGLE, "missing Longitude", -23, -20,
                       "invalid Longitude range [-180..180]", -22, -180, 180},
                      rule, 2);
}

int32_t read_compass(rule_entry &rule)
{
    char *token;
    if (int32_t code = take_rule_argument(RULE_SET_WORD, &token, "missing Compass Direction", -37,
                                          "missing Direction", -26);
        code != 0)
        return code;
    int direction = 0;
    for (size_t i = 0; i < compass_words.size(); ++i)
        if (same_word(token, compass_words[i]))
            direction = static_cast<int>(i) + 1;
    if (direction == 0) {
        return rule_fault(-27, line_copy_at::own_line, "invalid compass Direction %s", token);
    }
    rule.cells[RULE_DIRECTION_AT] = static_cast<uint8_t>(direction);
    if (int32_t code = read_angle({RULE_SET_ANGLE, "missing Latitude", -36, -29,
                                   "invalid Latitude range [-90..90]", -31, -90, 90},
                                  rule, 1);
        code != 0)
        return code;
    return read_angle({RULE_SET_LAST_ANGLE, "missing Longitude", -35, -32,
                       "invalid Longitude range [-180..180]", -34, -180, 180},
                      rule, 2);
}

int32_t read_rectangle(rule_entry &rule)
{
    const std::array<angle_argument, 4> corners = {{
        {RULE_SET_ANGLE, "missing Latitude1", -53, -38, "invalid Latitude1 range [-90..90]", -40, -90, 90},
        {RULE_SET_ANGLE, "missing Longitude1", -52, -41, "invalid Longitude1 range [-180..180]", -43, -180, 180},
        {RULE_SET_ANGLE, "missing Latitude2", -51, -44, "invalid Latitude2 range [-90..90]", -46, -90, 90},
        {RULE_SET_LAST_ANGLE, "missing Longitude2", -50, -47, "invalid Longitude2 range [-180..180]", -49,
         -180, 180},
    }};
    for (int cell = 0; cell < 4; ++cell)
        if (int32_t code = read_angle(corners[static_cast<size_t>(cell)], rule, cell); code != 0)
            return code;
    return 0;
}

int32_t read_sector(rule_entry &rule)
{
    if (int32_t code = read_angle({RULE_SET_ANGLE, "missing Angle1", -69, -54, "invalid Angle1, range [0..360]",
                                   -57, 0, 360},
                                  rule, 0);
        code != 0)
        return code;
    if (int32_t code = read_angle({RULE_SET_ANGLE, "missing Angle2", -68, -58, "invalid Angle2, range [0..360]",
                                   -60, 0, 360},
                                  rule, 1);
        code != 0)
        return code;

    char *token;
    if (int32_t code = take_rule_argument(RULE_SET_ARGUMENT, &token, "missing Inner Range", -67,
                                          "missing Inner Range", -61);
        code != 0)
        return code;
    if (!is_digit(token[0]))
        return rule_fault(-62, line_copy_at::own_line, "invalid or missing Inner Range");
    float inner = read_rule_number(token);
    set_rule_float(rule, 2, inner);

    // The outer range is optional: absent or inside the comment, it stays 0.
    token = take_rule_token(RULE_SET_ARGUMENT);
    if (token == nullptr || after_comment(token))
        return 0;
    float outer = read_rule_number(token);
    if (!(outer > inner)) {
        return rule_fault(-66, line_copy_at::own_line, "invalid Outer Range, must be > Inner Range: %f", static_cast<double>(outer));
    }
    set_rule_float(rule, 3, outer);
    return 0;
}

int32_t read_digi(rule_entry &rule)
{
    char *token;
    if (int32_t code = take_rule_argument(RULE_SET_WORD, &token, "missing Match Index", -69,
                                          "missing Match Index", -54);
        code != 0)
        return code;
    int32_t index = 0;
    if (token[0] != '*') {
        if (!is_digit(token[0])) {
            return rule_fault(-57, line_copy_at::own_line, "invalid Match Index, range [0..%d]: %c", MATCH_INDEX_MAX, token[0]);
        }
        index = read_decimal(token);
        if (index > MATCH_INDEX_MAX) {
            return rule_fault(-57, line_copy_at::own_line, "invalid Match Index, range [0..%d]: %d", MATCH_INDEX_MAX, index);
        }
    }
    rule.cells[RULE_MATCH_INDEX_AT] = static_cast<uint8_t>(index);

    if (int32_t code = take_rule_argument(RULE_SET_ARGUMENT, &token, "missing Digi-n", -67, "missing Digi-n", -61);
        code != 0)
        return code;
    return read_call_text(token, call_kind::digi, rule);
}

} // namespace

int32_t read_rule_arguments(rule_entry &rule)
{
    switch (rule.type) {
    case RULE_DESTIN:
        return read_call_rule(rule, call_kind::destination);
    case RULE_SOURCE:
        return read_call_rule(rule, call_kind::source);
    case RULE_CIRCLE:
        return read_circle(rule);
    case RULE_COMPASS:
        return read_compass(rule);
    case RULE_RECTANGLE:
        return read_rectangle(rule);
    case RULE_SECTOR:
        return read_sector(rule);
    case RULE_DIGI:
        return read_digi(rule);
    default:
        break;
    }
    return 0;
}
