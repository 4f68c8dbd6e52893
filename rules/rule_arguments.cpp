/*
 * Reads the arguments of one rule line into its rule record once the type is known.
 * read_rule_arguments picks a reader by type, and each reader takes tokens in line order through
 * take_rule_argument, checks them, and writes float cells with set_rule_float or byte cells
 * directly. Each argument's missing, in-comment and invalid messages and codes sit in constant
 * tables, so the readers share one path. The first fault ends the line with its code; 0 means
 * every argument was read.
 */
#include "angles/dmctodeg.h"
#include "common/abbreviation.h"
#include "common/console.h"
#include "common/numbers.h"
#include "rules/rule_reader.h"
#include "rules/rules_process.h"

#include <array>

namespace {

// A match index of "*" is stored as 0, so the stored range is 0 to 8.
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
    const char *missing; // missing message, absent or inside the comment
    int32_t absent_code;
    int32_t comment_code;
    const char *invalid; // range message, followed by the value
    int32_t invalid_code;
    float low;
    float high;
};

// The token is converted with dmctodeg and stored only when it lies in [low, high]. ANGLE_INVALID
// and NaN fail the range and end the line with invalid_code, printing the value. For example, a
// circle latitude of -91 gives RULES_CIRCLE_BAD_LATITUDE.
int32_t read_angle(const angle_argument &arg, rule_context &line, int cell)
{
    char *token;
    if (int32_t code = take_rule_argument(line, {arg.set, arg.missing, arg.absent_code, arg.comment_code}, &token);
        code != 0)
        return code;
    float value = dmctodeg(token);
    if (!within(value, arg.low, arg.high)) {
        return line.reading.fault(arg.invalid_code, line_copy_at::own_line, "%s: %f", arg.invalid,
                                  static_cast<double>(value));
    }
    set_rule_float(line.rule, cell, value);
    return 0;
}

// The angles of each area rule, in the order of the line, from the first
// cell they fill on.
constexpr std::array<angle_argument, 2> CIRCLE_POSITION = {{
    {RULE_SET_ANGLE, "missing Latitude", RULES_CIRCLE_NO_LATITUDE, RULES_CIRCLE_LATITUDE_IN_COMMENT,
     "invalid Latitude range [-90..90]", RULES_CIRCLE_BAD_LATITUDE, -90, 90},
    {RULE_SET_LAST_ANGLE, "missing Longitude", RULES_CIRCLE_NO_LONGITUDE, RULES_CIRCLE_LONGITUDE_IN_COMMENT,
     "invalid Longitude range [-180..180]", RULES_CIRCLE_BAD_LONGITUDE, -180, 180},
}};
constexpr std::array<angle_argument, 2> COMPASS_POSITION = {{
    {RULE_SET_ANGLE, "missing Latitude", RULES_COMPASS_NO_LATITUDE, RULES_COMPASS_LATITUDE_IN_COMMENT,
     "invalid Latitude range [-90..90]", RULES_COMPASS_BAD_LATITUDE, -90, 90},
    {RULE_SET_LAST_ANGLE, "missing Longitude", RULES_COMPASS_NO_LONGITUDE, RULES_COMPASS_LONGITUDE_IN_COMMENT,
     "invalid Longitude range [-180..180]", RULES_COMPASS_BAD_LONGITUDE, -180, 180},
}};
constexpr std::array<angle_argument, 4> RECTANGLE_CORNERS = {{
    {RULE_SET_ANGLE, "missing Latitude1", RULES_NO_LATITUDE1, RULES_LATITUDE1_IN_COMMENT,
     "invalid Latitude1 range [-90..90]", RULES_BAD_LATITUDE1, -90, 90},
    {RULE_SET_ANGLE, "missing Longitude1", RULES_NO_LONGITUDE1, RULES_LONGITUDE1_IN_COMMENT,
     "invalid Longitude1 range [-180..180]", RULES_BAD_LONGITUDE1, -180, 180},
    {RULE_SET_ANGLE, "missing Latitude2", RULES_NO_LATITUDE2, RULES_LATITUDE2_IN_COMMENT,
     "invalid Latitude2 range [-90..90]", RULES_BAD_LATITUDE2, -90, 90},
    {RULE_SET_LAST_ANGLE, "missing Longitude2", RULES_NO_LONGITUDE2, RULES_LONGITUDE2_IN_COMMENT,
     "invalid Longitude2 range [-180..180]", RULES_BAD_LONGITUDE2, -180, 180},
}};
constexpr std::array<angle_argument, 2> SECTOR_ANGLES = {{
    {RULE_SET_ANGLE, "missing Angle1", RULES_NO_ANGLE1, RULES_ANGLE1_IN_COMMENT, "invalid Angle1, range [0..360]",
     RULES_BAD_ANGLE1, 0, 360},
    {RULE_SET_ANGLE, "missing Angle2", RULES_NO_ANGLE2, RULES_ANGLE2_IN_COMMENT, "invalid Angle2, range [0..360]",
     RULES_BAD_ANGLE2, 0, 360},
}};

// The other arguments, each with its messages and codes.
constexpr rule_argument DESTINATION{RULE_SET_ARGUMENT, "missing Destination", RULES_NO_DESTINATION,
                                    RULES_DESTINATION_IN_COMMENT, "missing Destination string"};
constexpr rule_argument SOURCE{RULE_SET_ARGUMENT, "missing Source", RULES_NO_SOURCE, RULES_SOURCE_IN_COMMENT,
                               "missing Source string"};
constexpr rule_argument RADIUS{RULE_SET_WORD, "missing Radius", RULES_NO_RADIUS, RULES_RADIUS_IN_COMMENT,
                               "missing Range"};
constexpr rule_argument DIRECTION{RULE_SET_WORD, "missing Compass Direction", RULES_NO_DIRECTION,
                                  RULES_DIRECTION_IN_COMMENT, "missing Direction"};
constexpr rule_argument INNER_RANGE{RULE_SET_ARGUMENT, "missing Inner Range", RULES_NO_INNER_RANGE,
                                    RULES_INNER_RANGE_IN_COMMENT};
constexpr rule_argument MATCH_INDEX{RULE_SET_WORD, "missing Match Index", RULES_NO_MATCH_INDEX,
                                    RULES_MATCH_INDEX_IN_COMMENT};
constexpr rule_argument DIGI{RULE_SET_ARGUMENT, "missing Digi-n", RULES_NO_DIGI, RULES_DIGI_IN_COMMENT};

// Reads the angles one after another into the cells from first_cell on.
template <size_t N>
int32_t read_angles(const std::array<angle_argument, N> &angles, rule_context &line, int first_cell)
{
    // The first faulty angle stops the loop, and angles already read stay written in their cells.
    for (size_t i = 0; i < N; ++i)
        if (int32_t code = read_angle(angles[i], line, first_cell + static_cast<int>(i)); code != 0)
            return code;
    return 0;
}

int32_t read_call_rule(rule_context &line, call_kind kind)
{
    char *token;
    // The kind picks the destination or source messages, and read_call_text then reads the call
    // text itself.
    if (int32_t code = take_rule_argument(line, kind == call_kind::destination ? DESTINATION : SOURCE, &token);
        code != 0)
        return code;
    return read_call_text(line, token, kind);
}

int32_t read_circle(rule_context &line)
{
    char *token;
    if (int32_t code = take_rule_argument(line, RADIUS, &token); code != 0)
        return code;
    float radius = read_rule_number(token);
    // Written negated so that zero, negative values and NaN are all refused; a radius of "0" is a
    // fault.
    if (!(radius > 0)) {
        return line.reading.fault(RULES_BAD_RADIUS, line_copy_at::own_line, "invalid Circle Radius, must be > 0: %f",
                                  static_cast<double>(radius));
    }
    set_rule_float(line.rule, 0, radius);
    return read_angles(CIRCLE_POSITION, line, 1);
}

int32_t read_compass(rule_context &line)
{
    char *token;
    if (int32_t code = take_rule_argument(line, DIRECTION, &token); code != 0)
        return code;
    int direction = 0;
    // The direction code is the matched word's index plus one, so "NE" gives 2. It stays 0 when no
    // word matches, which is the fault below; the display shows code 0 as "Error".
    for (size_t i = 0; i < compass_words.size(); ++i)
        if (same_word(token, compass_words[i]))
            direction = static_cast<int>(i) + 1;
    if (direction == 0) {
        return line.reading.fault(RULES_BAD_DIRECTION, line_copy_at::own_line, "invalid compass Direction %s", token);
    }
    line.rule.cells[RULE_DIRECTION_AT] = static_cast<uint8_t>(direction);
    return read_angles(COMPASS_POSITION, line, 1);
}

int32_t read_rectangle(rule_context &line)
{
    return read_angles(RECTANGLE_CORNERS, line, 0);
}

int32_t read_sector(rule_context &line)
{
    if (int32_t code = read_angles(SECTOR_ANGLES, line, 0); code != 0)
        return code;

    char *token;
    if (int32_t code = take_rule_argument(line, INNER_RANGE, &token); code != 0)
        return code;
    // The inner range must begin with a digit, so a sign or a leading point is refused before the
    // number is read.
    if (!is_digit(token[0]))
        return line.reading.fault(RULES_BAD_INNER_RANGE, line_copy_at::own_line, "invalid or missing Inner Range");
    float inner = read_rule_number(token);
    set_rule_float(line.rule, 2, inner);

    // The outer range is optional: absent or inside the comment, it stays 0.
    token = line.cursor.next(RULE_SET_ARGUMENT);
    if (token == nullptr || line.reading.after_comment(token))
        return 0;
    float outer = read_rule_number(token);
    // The outer range must be strictly greater than the inner one, and NaN fails too. With an
    // inner range of 5, an outer range of "5" is refused.
    if (!(outer > inner)) {
        return line.reading.fault(RULES_BAD_OUTER_RANGE, line_copy_at::own_line,
                                  "invalid Outer Range, must be > Inner Range: %f", static_cast<double>(outer));
    }
    set_rule_float(line.rule, 3, outer);
    return 0;
}

int32_t read_digi(rule_context &line)
{
    char *token;
    if (int32_t code = take_rule_argument(line, MATCH_INDEX, &token); code != 0)
        return code;
    int32_t index = 0;
    // "*" skips the number, leaving index 0. Any other token must start with a digit, and a value
    // such as 12 is refused as over 8.
    if (token[0] != '*') {
        if (!is_digit(token[0])) {
            return line.reading.fault(RULES_BAD_MATCH_INDEX, line_copy_at::own_line,
                                      "invalid Match Index, range [0..%d]: %c", MATCH_INDEX_MAX, token[0]);
        }
        index = read_decimal(token);
        if (index > MATCH_INDEX_MAX) {
            return line.reading.fault(RULES_BAD_MATCH_INDEX, line_copy_at::own_line,
                                      "invalid Match Index, range [0..%d]: %d", MATCH_INDEX_MAX, index);
        }
    }
    // The index is stored as a byte cell, and the digi call is read after it.
    line.rule.cells[RULE_MATCH_INDEX_AT] = static_cast<uint8_t>(index);

    if (int32_t code = take_rule_argument(line, DIGI, &token); code != 0)
        return code;
    return read_call_text(line, token, call_kind::digi);
}

} // namespace

int32_t read_rule_arguments(rule_context &line)
{
    // A type without arguments reads nothing and returns 0.
    switch (line.rule.type) {
    case RULE_DESTIN: return read_call_rule(line, call_kind::destination);
    case RULE_SOURCE: return read_call_rule(line, call_kind::source);
    case RULE_CIRCLE: return read_circle(line);
    case RULE_COMPASS: return read_compass(line);
    case RULE_RECTANGLE: return read_rectangle(line);
    case RULE_SECTOR: return read_sector(line);
    case RULE_DIGI: return read_digi(line);
    default: break;
    }
    return 0;
}
