#include "rules/drules.h"

#include "common/console.h"
#include "config/device_config.h"
#include "rules/rule_entry.h"
#include "rules/rule_keywords.h"

#include <array>
#include <cstdio>

namespace {

constexpr std::array<const char *, 9> compass_names = {"Error", "N", "NE", "E", "SE", "S", "SW", "W", "NW"};

// One argument text of a row: at most 19 characters.
using argument_text = std::array<char, 20>;

// How a float cell is shown: "%-<width>.<precision>f<label>".
struct value_format {
    int width;
    int precision;
    const char *label; // null: the cell holds no float to show
};

// A value with its label. Neither the radius nor the ranges have an upper
// bound, so when the full text would not fit, the value is shown in
// exponent form instead ("%.3e<label>", at most 19 characters for any
// double and the labels used here).
void format_value(argument_text &text, const value_format &format, double value)
{
    int length =
        std::snprintf(text.data(), text.size(), "%-*.*f%s", format.width, format.precision, value, format.label);
    if (length < 0 || static_cast<size_t>(length) >= text.size())
        std::snprintf(text.data(), text.size(), "%.3e%s", value, format.label);
}

// The float cells of an area rule, each shown as the argument of the same
// index.
using area_formats = std::array<value_format, 4>;
constexpr value_format LATITUDE{10, 6, " D Lat,"};
constexpr value_format LONGITUDE{11, 5, " D Lon"};
constexpr area_formats CIRCLE_VALUES{{{0, 3, " mi R,"}, LATITUDE, LONGITUDE, {}}};
constexpr area_formats COMPASS_VALUES{{{}, LATITUDE, LONGITUDE, {}}};
constexpr area_formats RECTANGLE_VALUES{
    {{10, 6, " D Lat1,"}, {11, 5, " D Lon1,"}, {10, 6, " D Lat2,"}, {11, 5, " D Lon2"}}};
constexpr area_formats SECTOR_VALUES{{{0, 3, " D Ang1,"}, {0, 3, " D Ang2,"}, {0, 3, " In R,"}, {0, 3, " Out R"}}};

void format_area(std::array<argument_text, 4> &args, const area_formats &formats, const rule_entry &rule)
{
    for (size_t i = 0; i < args.size(); ++i)
        if (formats[i].label != nullptr)
            format_value(args[i], formats[i], rule_float(rule, static_cast<int>(i)));
}

void format_call(argument_text &text, const rule_entry &rule)
{
    const char *call = reinterpret_cast<const char *>(rule.cells + RULE_CALL_AT);
    if (rule.flags & MOD_ANY)
        std::snprintf(text.data(), text.size(), "*");
    else if (rule.flags & MOD_PREFIX)
        std::snprintf(text.data(), text.size(), "%-.*s*", RULE_CALL_LENGTH, call);
    else if (rule.flags & MOD_SSID)
        std::snprintf(text.data(), text.size(), "%-.*s-%d", RULE_CALL_LENGTH, call, rule.cells[RULE_SSID_AT]);
    else
        std::snprintf(text.data(), text.size(), "%-.*s", RULE_CALL_LENGTH, call);
}

const char *action_name(uint8_t flags)
{
    uint8_t action = flags & 0x0F;
    return action == ACTION_PASS ? "Pass" : action == ACTION_DROP ? "Drop" : "?";
}

void show_rule(int number, const rule_entry &rule)
{
    std::array<argument_text, 4> args{};
    argument_text &a = args[0];
    argument_text &b = args[1];
    argument_text &c = args[2];
    argument_text &d = args[3];
    switch (rule.type) {
    case RULE_DESTIN:
    case RULE_SOURCE: format_call(a, rule); break;
    case RULE_CIRCLE: format_area(args, CIRCLE_VALUES, rule); break;
    case RULE_COMPASS: {
        uint8_t direction = rule.cells[RULE_DIRECTION_AT];
        const char *name = direction < compass_names.size() ? compass_names[direction] : compass_names[0];
        std::snprintf(a.data(), a.size(), "%-2s Dir,", name);
        format_area(args, COMPASS_VALUES, rule);
        break;
    }
    case RULE_RECTANGLE: format_area(args, RECTANGLE_VALUES, rule); break;
    case RULE_SECTOR: format_area(args, SECTOR_VALUES, rule); break;
    case RULE_DIGI: {
        uint8_t index = rule.cells[RULE_MATCH_INDEX_AT];
        std::snprintf(a.data(), a.size(), "%c,", index == 0 ? '*' : static_cast<char>('0' + index % 10));
        format_call(b, rule);
        break;
    }
    default: break;
    }
    con_print("%-2d %-6s  %02x  %-9s %s %s %s %s\n", number, action_name(rule.flags), rule.flags & 0xF0,
              rule_type_name(rule.type), a.data(), b.data(), c.data(), d.data());
}

} // namespace

void drules(const config_image &config, const rule_records &table)
{
    uint16_t count = config.rule_count;
    if (count == 0) {
        con_print("No Rules are configured!  Implicit Rule Action is %s\n",
                  implicit_action_name(config.implicit_action));
        return;
    }
    con_print("Rule count %d plus Implicit\n", count);
    con_print("\n#  %-6s %-s %-9s Arguments\n", "Action", "Mods", "Command");
    con_print("0  %-6s      %-9s\n", config.implicit_action == IMPLICIT_DROP ? "Drop" : "Pass", "Implicit");
    // The table holds rule_limit records, whatever the count says.
    int shown = count < rule_limit ? count : rule_limit;
    for (int n = 1; n <= shown; ++n)
        show_rule(n, table[static_cast<size_t>(n - 1)]);
}
