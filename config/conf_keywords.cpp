/*
 * Maps each configuration keyword to an action and to the handler that reads the rest of its line
 * into the image. conf_handle switches on the table entry's action; each handler takes its
 * arguments from the shared cursor through take_guarded or take_text, checks them and writes into
 * line.image. A refusal goes through reading.fault, which gives back the code that ends the
 * reading. Descriptors such as call_argument and seconds_range let one handler serve several
 * keywords, and the position keywords are handled in conf_position.
 */
#include "config/conf_keywords.h"

#include "common/baud_table.h"
#include "common/chars.h"
#include "common/console.h"
#include "common/numbers.h"
#include "config/conf_arguments.h"
#include "config/conf_position.h"
#include "config/conf_process.h"
#include "config/path_edit.h"

#include <cstring>
#include <span>

// conf_handle indexes this table with the index the reader's match returns, so entries and actions
// must agree. handle_flag and handle_baud dereference flag_field and baud_field unchecked, so
// every flag or baud entry needs its member pointer. The size 30 equals the entries: more
// initializers do not compile, and fewer would leave entries with a null name.
const std::array<conf_keyword, 30> conf_keywords = {{
    {"call", conf_action::call, nullptr, nullptr, false},
    {"ssid", conf_action::ssid, nullptr, nullptr, false},
    {"position", conf_action::position, nullptr, nullptr, false},
    {"base", conf_action::position, nullptr, nullptr, false},
    {"lat", conf_action::latitude, nullptr, nullptr, false},
    {"lon", conf_action::longitude, nullptr, nullptr, false},
    {"altitude", conf_action::altitude, nullptr, nullptr, false},
    {"havegps", conf_action::flag, &config_image::have_gps, nullptr, false},
    {"log", conf_action::flag, &config_image::log_port, nullptr, false},
    {"dropmangled", conf_action::flag, &config_image::drop_mangled, nullptr, false},
    {"haltonerr", conf_action::flag, &config_image::halt_on_error, nullptr, false},
    {"fixvalid", conf_action::flag, &config_image::fix_valid, nullptr, false},
    {"host", conf_action::baud, nullptr, &config_image::host_baud, false},
    {"tnc", conf_action::baud, nullptr, &config_image::tnc_baud, false},
    {"gps", conf_action::baud, nullptr, &config_image::gps_baud, false},
    {"nsr", conf_action::flag, &config_image::nsr, nullptr, false},
    {"relaydrop", conf_action::flag, &config_image::relay_drop, nullptr, false},
    {"widemax", conf_action::wide_max, nullptr, nullptr, false},
    {"widetotal", conf_action::wide_total, nullptr, nullptr, false},
    {"dupewin", conf_action::dupe_window, nullptr, nullptr, false},
    {"ratelimcall", conf_action::rate_limit, nullptr, nullptr, false},
    {"nonaprs", conf_action::flag, &config_image::pass_no_position, nullptr, true},
    {"digipath", conf_action::digi_path, nullptr, nullptr, false},
    {"beacon", conf_action::beacon, nullptr, nullptr, false},
    {"icon", conf_action::icon, nullptr, nullptr, false},
    {"bcomment", conf_action::beacon_comment, nullptr, nullptr, false},
    {"controlcall", conf_action::control_call, nullptr, nullptr, false},
    {"substitutepath", conf_action::subst_path, nullptr, nullptr, false},
    {"deletepath", conf_action::delete_path, nullptr, nullptr, false},
    {"uitrace", conf_action::ui_trace, nullptr, nullptr, false},
}};

namespace {

// Each limit leaves room in its field for the terminator, which the static_asserts check.
constexpr size_t CALL_MAX = 6;
constexpr size_t CONTROL_CALL_MAX = 9;
// One byte of the field stays zero, so a comment cut to this length is still terminated.
constexpr size_t BEACON_COMMENT_MAX = sizeof config_image::beacon_comment - 1;
static_assert(BEACON_COMMENT_MAX == 43);
static_assert(CALL_MAX < sizeof config_image::station_call);
static_assert(CONTROL_CALL_MAX < sizeof config_image::control_call);

int32_t handle_baud(const conf_keyword &keyword, conf_context &line)
{
    const auto [token, code] = take_guarded(line, CONF_ARGUMENT_SET, "Baud");
    if (token == nullptr)
        return code;
    int32_t speed = read_decimal(token);
    // A null from get_baud means the speed is not in the baud table, so only listed speeds are
    // stored; the message shows the number as it was read.
    if (get_baud(speed) == nullptr) {
        return line.reading.fault(CONF_BAD_ARGUMENT, line_copy_at::after_colon, "invalid Baud argument: %d", speed);
    }
    line.image.*keyword.baud_field = static_cast<uint32_t>(speed);
    return CONF_OK;
}

// A call sign the image keeps upper-cased with its terminator; the bytes
// behind the terminator are left as they are.
struct call_argument {
    const char *name; // as the messages name it
    size_t max;
    bool tells_max; // the too-long message names the limit
};
constexpr call_argument STATION_CALL{"Call Sign", CALL_MAX, false};
constexpr call_argument CONTROL_CALL{"Control Call-SSID", CONTROL_CALL_MAX, true};

int32_t handle_call(const call_argument &which, std::span<char> field, conf_context &line)
{
    const auto [token, code] = take_text(line, CONF_ARGUMENT_SET, which.name);
    if (token == nullptr)
        return code;
    size_t length = std::strlen(token);
    // Both the limit and the field size are checked: "n0call" (6) passes for the station call, and
    // "N0CALL-15" (9) passes for the control call.
    if (length > which.max || length >= field.size()) {
        if (which.tells_max)
            return line.reading.fault(CONF_BAD_ARGUMENT, line_copy_at::after_colon,
                                      "invalid %s argument: too long (max is %d)", which.name,
                                      static_cast<int>(which.max));
        return line.reading.fault(CONF_BAD_ARGUMENT, line_copy_at::after_colon, "invalid %s argument: too long",
                                  which.name);
    }
    // Upper-casing happens in the line buffer only after the length passed; the copy of length + 1
    // takes the terminator along, so "n0call" is stored as "N0CALL".
    upper_case(token);
    std::memcpy(field.data(), token, length + 1);
    return CONF_OK;
}

int32_t handle_ssid(conf_context &line)
{
    const auto [token, code] = take_guarded(line, CONF_ARGUMENT_SET, "SSID");
    if (token == nullptr)
        return code;
    // A token that does not begin with a digit is refused showing what a
    // prefixed reading makes of it (so "-1" shows -1, "x" shows 0).
    int32_t value = read_prefixed(token);
    if (!is_digit(token[0]) || value < 0 || value > 15) {
        return line.reading.fault(CONF_BAD_ARGUMENT, line_copy_at::after_colon,
                                  "invalid SSID argument range [0..15]: %d", value);
    }
    line.image.ssid = static_cast<uint16_t>(value);
    return CONF_OK;
}

int32_t handle_flag(const conf_keyword &keyword, conf_context &line)
{
    const auto [token, code] = take_guarded(line, CONF_ARGUMENT_SET, "y | n");
    if (token == nullptr)
        return code;
    // Only the first character counts, so "y" and "yes" set the switch alike. Any other first
    // character, 'n' included, clears it; 'p' sets it only where pass_is_yes is on (nonaprs).
    char c = token[0];
    bool yes = c == 'y' || c == 'Y' || c == 't' || c == 'T' || c == 'e' || c == 'E' || c == '1' ||
               (keyword.pass_is_yes && (c == 'p' || c == 'P'));
    line.image.*keyword.flag_field = yes ? 1 : 0;
    return CONF_OK;
}

// widemax and widetotal: an n of 1..6, with widemax never above
// widetotal whichever of the two the line sets.
int32_t handle_wide(conf_action action, conf_context &line)
{
    const auto [token, code] = take_guarded(line, CONF_ARGUMENT_SET, "n");
    if (token == nullptr)
        return code;
    const int32_t value = read_decimal(token);
    if (value < 1 || value > 6) {
        return line.reading.fault(CONF_BAD_ARGUMENT, line_copy_at::after_colon, "invalid n argument range [1..%d]: %d",
                                  6, value);
    }
    config_image &image = line.image;
    // The check is against the other value as it stands in the image, so line order matters. With
    // widetotal at 3, "widemax 4" is refused, while "widetotal 5" followed by "widemax 4" stores
    // both.
    if (action == conf_action::wide_max) {
        if (value > image.wide_total) {
            return line.reading.fault(CONF_BAD_ARGUMENT, line_copy_at::after_colon,
                                      "invalid n argument %d must be <= WIDETOTAL: %d", value, image.wide_total);
        }
        image.wide_max = static_cast<uint16_t>(value);
        return CONF_OK;
    }
    if (value < image.wide_max) {
        return line.reading.fault(CONF_BAD_ARGUMENT, line_copy_at::after_colon,
                                  "invalid n argument %d must be >= WIDEMAX: %d", value, image.wide_max);
    }
    image.wide_total = static_cast<uint16_t>(value);
    return CONF_OK;
}

// A keyword that takes a number of seconds within a range, and for some 0
// as well (no beacon).
struct seconds_range {
    int32_t low;
    int32_t high;
    bool zero_too;
    bool prefixed; // read with a 0x or 0 prefix for hex or octal
    uint16_t config_image::*field;
};
constexpr seconds_range DUPE_WINDOW{5, 500, false, false, &config_image::dupe_window};
constexpr seconds_range RATE_LIMIT{0, 65535, false, false, &config_image::call_rate_limit};
constexpr seconds_range BEACON_INTERVAL{10, 65535, true, true, &config_image::beacon_interval};

int32_t handle_seconds(const seconds_range &range, conf_context &line)
{
    const auto [token, code] = take_guarded(line, CONF_ARGUMENT_SET, "seconds");
    if (token == nullptr)
        return code;
    const int32_t value = range.prefixed ? read_prefixed(token) : read_decimal(token);
    // Zero is tested before the range, so "beacon 0" stores 0 although low is 10. "beacon 5" is
    // refused with the range shown as [0, 10..65535].
    if (range.zero_too && value == 0) {
        line.image.*range.field = 0;
        return CONF_OK;
    }
    // A high bound of at most 65535 keeps the cast to uint16_t below exact.
    if (value < range.low || value > range.high) {
        if (range.zero_too)
            return line.reading.fault(CONF_BAD_ARGUMENT, line_copy_at::after_colon,
                                      "invalid seconds argument range [0, %d..%d]: %d", range.low, range.high, value);
        return line.reading.fault(CONF_BAD_ARGUMENT, line_copy_at::after_colon,
                                  "invalid seconds argument range [%d..%d]: %d", range.low, range.high, value);
    }
    line.image.*range.field = static_cast<uint16_t>(value);
    return CONF_OK;
}

int32_t handle_digi_path(conf_context &line)
{
    const auto [argument, code] = take_text(line, CONF_PATH_SET, "Digi Path");
    if (argument == nullptr)
        return code;
    // Zeroing first leaves unused slots empty and terminates entries shorter than a slot. On a
    // refusal, the entries copied before it stay in the image and no count is stored.
    std::memset(line.image.digi_path, 0, sizeof config_image::digi_path);
    // CONF_PATH_SET has no comma or blank, so "WIDE1-1,WIDE2-2" arrives as one argument and is
    // split here into entries. Entries past DIGI_PATH_SLOTS are not read.
    token_cursor entries{argument};
    int32_t count = 0;
    for (char *entry = entries.next(CONF_ENTRY_SET); entry != nullptr && count < DIGI_PATH_SLOTS;
         entry = entries.next(CONF_ENTRY_SET)) {
        size_t length = std::strlen(entry);
        if (length > DIGI_PATH_SLOT_SIZE) {
            return line.reading.fault(CONF_BAD_ARGUMENT, line_copy_at::after_colon,
                                      "Digi Path[%d]: %s exceeds length %d", count + 1, entry, DIGI_PATH_SLOT_SIZE);
        }
        upper_case(entry);
        // Eight characters fill the slot without a terminator.
        std::memcpy(line.image.digi_path[count], entry, length);
        ++count;
    }
    if (line.digi_path_count != nullptr)
        *line.digi_path_count = count;
    return CONF_OK;
}

int32_t handle_beacon_comment(conf_context &line)
{
    // The rest of the line is taken whole, with its blanks and commas, not split into tokens.
    const char *text = line.cursor.rest();
    if (*text == '\0')
        return missing(line, "Beacon Comment", CONF_BAD_ARGUMENT);
    if (int32_t refused = refuse_control(line, "Beacon Comment", text); refused != CONF_OK)
        return refused;
    std::memset(line.image.beacon_comment, 0, sizeof config_image::beacon_comment);
    size_t length = std::strlen(text);
    // A long comment is cut, not refused: 50 characters keep the first 43, with a warning.
    if (length > BEACON_COMMENT_MAX) {
        con_print("\a\aWarning: Truncating Beacon Comment to %d chars\n", static_cast<int>(BEACON_COMMENT_MAX));
        length = BEACON_COMMENT_MAX;
    }
    std::memcpy(line.image.beacon_comment, text, length);
    return CONF_OK;
}

bool is_symbol_table(char c)
{
    return c == '/' || c == '\\' || is_digit(c) || (c >= 'a' && c <= 'j') || (c >= 'A' && c <= 'Z');
}

int32_t handle_icon(conf_context &line)
{
    // The icon is not taken through take_guarded, so it is not checked against a comment, and
    // every failure here returns CONF_IN_COMMENT.
    char *token = line.cursor.next(CONF_ICON_SET);
    if (token == nullptr)
        return missing(line, "Beacon Icon", CONF_IN_COMMENT);
    if (!is_symbol_table(token[0])) {
        return line.reading.fault(CONF_IN_COMMENT, line_copy_at::after_colon,
                                  "Icon Symbol ID must be one of / \\ 0..9 a..j A..Z");
    }
    // A one-character token leaves token[1] as the terminator, which is below '!' and refused.
    auto code = static_cast<unsigned char>(token[1]);
    if (code < '!' || code > '~') {
        return line.reading.fault(CONF_IN_COMMENT, line_copy_at::after_colon, "Icon Code must be in range [!..~]");
    }
    // The table character is the high byte and the code the low byte: "/>" gives 0x2F << 8 | 0x3E
    // = 0x2F3E.
    line.image.beacon_icon = static_cast<uint16_t>(static_cast<unsigned char>(token[0]) << 8 | code);
    return CONF_OK;
}

int32_t handle_path_edit(const conf_keyword &keyword, int32_t kind, conf_context &line)
{
    // The whole rest of the line goes to path_edit_add, and any nonzero return becomes
    // CONF_BAD_ARGUMENT.
    return path_edit_add(line.reading, line.image, kind, keyword.name, line.cursor.rest()) == 0 ? CONF_OK
                                                                                                : CONF_BAD_ARGUMENT;
}

} // namespace

int32_t conf_handle(const conf_keyword &keyword, conf_context &line)
{
    switch (keyword.action) {
    case conf_action::baud: return handle_baud(keyword, line);
    case conf_action::call: return handle_call(STATION_CALL, line.image.station_call, line);
    case conf_action::ssid: return handle_ssid(line);
    case conf_action::position: return handle_position(line);
    case conf_action::latitude: return handle_latitude(line);
    case conf_action::longitude: return handle_longitude(line);
    case conf_action::altitude: return handle_altitude(line);
    case conf_action::flag: return handle_flag(keyword, line);
    // One handler serves both actions and tells them apart by the action passed in.
    case conf_action::wide_max:
    case conf_action::wide_total: return handle_wide(keyword.action, line);
    case conf_action::dupe_window: return handle_seconds(DUPE_WINDOW, line);
    case conf_action::rate_limit: return handle_seconds(RATE_LIMIT, line);
    case conf_action::beacon: return handle_seconds(BEACON_INTERVAL, line);
    case conf_action::digi_path: return handle_digi_path(line);
    case conf_action::beacon_comment: return handle_beacon_comment(line);
    case conf_action::icon: return handle_icon(line);
    case conf_action::control_call: return handle_call(CONTROL_CALL, line.image.control_call, line);
    // Takes no argument; each uitrace line flips every bit, so two such lines restore the value.
    case conf_action::ui_trace: line.image.ui_trace = static_cast<uint16_t>(~line.image.ui_trace); return CONF_OK;
    case conf_action::subst_path: return handle_path_edit(keyword, PATH_EDIT_SUBST, line);
    case conf_action::delete_path: return handle_path_edit(keyword, PATH_EDIT_DELETE, line);
    }
    // Every enumerator returns inside the switch, so only an action value outside the enum reaches
    // this line.
    con_print("\a\aError: internal processing error 2: %s[%d]: %s\n", line.reading.file_name(), line.reading.number(),
              line.reading.copy());
    return CONF_NO_HANDLER;
}
