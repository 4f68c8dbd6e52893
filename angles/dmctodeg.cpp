/*
 * Converts an angle text to signed decimal degrees in two passes: a count of minus signs, colons,
 * periods and letters picks the notation (Colon, Dotted or DMC) and rejects malformed texts, then
 * the reader for that notation fills degrees, minutes, seconds and sign flags into angle_parts.
 * combine_parts range-checks minutes and seconds, folds them into the degrees away from zero on
 * the degrees' side, and rejects results beyond 360 either way. Every failure prints its message
 * and yields ANGLE_INVALID.
 */
#include "angles/dmctodeg.h"

#include "angles/angle_number.h"
#include "common/console.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

constexpr char ANGLE_IDENTIFIERS[] = "DdMmCc";
constexpr char POSITIVE_DIRECTIONS[] = "NnEe";
constexpr char NEGATIVE_DIRECTIONS[] = "SsWw";

enum angle_notation : int32_t {
    // The choosing functions return this only after printing their message.
    NOTATION_NONE,
    NOTATION_COLON,
    NOTATION_DOTTED,
    NOTATION_DMC
};

// Character counts of the first pass.
struct angle_counts {
    int32_t minus_signs;
    int32_t colons;
    int32_t periods;
    // Counts every ASCII letter, so identifiers and direction letters both raise it.
    int32_t letters;
};

// The parts read in the second pass.
struct angle_parts {
    float degrees;
    float minutes;
    float seconds;
    // Kept apart from the sign of degrees because a zero degree field loses its minus, yet
    // "-0:30:00" must still come out as -0.5.
    bool degrees_minus; // the degrees were written with a minus sign
    bool southern;      // a South or West letter (DMC only)
};

bool in_set(char c, const char *set)
{
    for (; *set != '\0'; ++set)
        if (*set == c)
            return true;
    return false;
}

bool is_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_line_end_or_end(char c)
{
    return c == '\0' || c == '\n';
}

// The first character of text that belongs to set, or 0.
char first_of(const char *text, const char *set)
{
    // Scans in text order, so the returned character is the earliest member of the set in the
    // text.
    for (; *text != '\0'; ++text)
        if (in_set(*text, set))
            return *text;
    return '\0';
}

angle_counts count_characters(const char *text)
{
    angle_counts counts{0, 0, 0, 0};
    for (; *text != '\0'; ++text) {
        // Each character lands in at most one count; digits, blanks and other punctuation are not
        // counted.
        if (*text == '-')
            ++counts.minus_signs;
        else if (*text == ':')
            ++counts.colons;
        else if (*text == '.')
            ++counts.periods;
        else if (is_letter(*text))
            ++counts.letters;
    }
    return counts;
}

angle_notation choose_colon(const angle_counts &counts)
{
    // Any colon at all chooses this notation; e.g. "12:30:15.5" has 2 colons, 1 period and no
    // letters and passes.
    if (counts.colons != 2) {
        con_print("\a\aError: Colon format: must have 2 colons: [s][D]DD:MM:SS[.F*]\n");
        return NOTATION_NONE;
    }
    if (counts.periods > 1) {
        con_print("\a\aError: Colon format: too many periods: [s][D]DD:MM:SS[.F*]\n");
        return NOTATION_NONE;
    }
    if (counts.letters > 0) {
        con_print("\a\aError: Colon format: has alpha characters: [s][D]DD:MM:SS[.F*]\n");
        return NOTATION_NONE;
    }
    return NOTATION_COLON;
}

angle_notation choose_dotted(const angle_counts &counts)
{
    // Reached only without colons or letters; e.g. "12.30." has 2 periods and passes, while "12"
    // has none and is rejected as unrecognized.
    if (counts.periods == 0) {
        con_print("\a\aError: Unrecognized format: must be one of Dotted, Colon or DMC\n");
        return NOTATION_NONE;
    }
    if (counts.periods != 2) {
        con_print("\a\aError: Dotted format: must have 2 periods: [s][D]DD.MM.[F*]\n"
                  "\tor DMC format must have at least one of [DdMmCc] identifiers\n");
        return NOTATION_NONE;
    }
    return NOTATION_DOTTED;
}

angle_notation choose_dmc(const char *text, const angle_counts &counts, angle_parts &parts)
{
    // At least one of D, M or C is required; e.g. "10d30mW" passes and marks the angle southern.
    if (first_of(text, ANGLE_IDENTIFIERS) == '\0') {
        con_print("\a\aError: DMC format must have at least one of [DdMmCc] identifiers\n"
                  "\tor Dotted format: found illegal character: [s][D]DD.MM.[F*]\n");
        return NOTATION_NONE;
    }
    char east = first_of(text, POSITIVE_DIRECTIONS);
    char west = first_of(text, NEGATIVE_DIRECTIONS);
    if (counts.minus_signs > 0) {
        // With a minus present, any direction letter is an error; the N/E letter is named when
        // both kinds appear.
        char direction = east != '\0' ? east : west;
        if (direction != '\0') {
            con_print("\a\aError: DMC format: both minus (-) and direction char %c cannot be specified\n", direction);
            return NOTATION_NONE;
        }
    } else if (east != '\0' && west != '\0') {
        con_print("\a\aError: DMC format: both direction chars %c and %c cannot be specified\n", east, west);
        return NOTATION_NONE;
    }
    parts.southern = west != '\0';
    return NOTATION_DMC;
}

angle_notation choose_notation(const char *text, const angle_counts &counts, angle_parts &parts)
{
    // More than one minus fails first, then any colon means Colon, and otherwise the presence of
    // letters decides between DMC and Dotted.
    if (counts.minus_signs > 1) {
        con_print("\a\aError: too man minus signs: %d: only one is allowed\n", counts.minus_signs);
        return NOTATION_NONE;
    }
    if (counts.colons > 0)
        return choose_colon(counts);
    if (counts.letters == 0)
        return choose_dotted(counts);
    return choose_dmc(text, counts, parts);
}

void report_pointer_mismatch()
{
    con_print("\a\aInternal Error: pointer mismatch\n");
}

// Colon and Dotted: the degrees are read at the first separator, the rest at
// the second, where the scan ends. A scan that stops earlier (end of text or
// line end) must stop right at the start of a field.
bool read_separated(const char *text, char separator, angle_parts &parts)
{
    // field marks where the next number starts and moves past the first separator only; e.g.
    // "12:30:15" reads degrees 12 from the text start, minutes 30 from field and seconds 15 after
    // the second colon.
    const char *field = text;
    bool first_seen = false;
    const char *p = text;
    for (; !is_line_end_or_end(*p); ++p) {
        if (*p != separator)
            continue;
        if (!first_seen) {
            // Degrees are read without a fraction, so the read stops at the separator itself.
            angle_number degrees = read_angle_number(text, false);
            parts.degrees = degrees.value;
            parts.degrees_minus = degrees.minus;
            first_seen = true;
            field = p + 1;
            continue;
        }
        if (separator == ':') {
            parts.minutes = read_angle_number(field, false).value;
            parts.seconds = read_angle_number(p + 1, true).value;
        } else {
            // E.g. "12.30.5" gives degrees 12 and minutes 30.5.
            parts.minutes = read_angle_number(field, true).value; // the second period is its point
        }
        return true;
    }
    // Reached only when a line end or the text end stops the scan before a second separator;
    // accepted only if nothing lies between the last field start and that stop.
    if (field != p) {
        report_pointer_mismatch();
        return false;
    }
    return true;
}

// Index of an angle identifier (degrees, minutes, seconds), or -1.
int32_t identifier_index(char c)
{
    switch (c) {
    case 'D':
    case 'd': return 0;
    case 'M':
    case 'm': return 1;
    case 'C':
    case 'c': return 2;
    default: return -1;
    }
}

bool is_field_character(char c)
{
    // Digits, blanks, signs and points belong to the number before the next letter and are passed
    // over.
    return (c >= '0' && c <= '9') || c == ' ' || c == '\t' || c == '+' || c == '-' || c == '.';
}

// DMC: every identifier takes the number its field begins with; direction
// letters drop their field. The text must end right after a letter.
bool read_dmc(const char *text, angle_parts &parts)
{
    // Indexed the same way as identifier_index.
    static constexpr std::array<const char *, 3> already = {"\a\aError: DMC format: already have degrees (%f)\n",
                                                            "\a\aError: DMC format: already have minutes (%f)\n",
                                                            "\a\aError: DMC format: already have seconds (%f)\n"};
    std::array<float *, 3> values = {&parts.degrees, &parts.minutes, &parts.seconds};
    std::array<bool, 3> given = {false, false, false};

    const char *field = text;
    const char *p = text;
    for (; !is_line_end_or_end(*p); ++p) {
        char c = *p;
        if (is_field_character(c))
            continue;
        int32_t index = identifier_index(c);
        if (index >= 0) {
            size_t part = static_cast<size_t>(index);
            if (given[part]) {
                // A repeated identifier prints the value already held; e.g. "10d5d" reports
                // degrees 10.
                con_print(already[part], static_cast<double>(*values[part]));
                return false;
            }
            // The number is read from the field start with a fraction and stops at the first
            // non-number character; e.g. "10d30.5m" gives degrees 10 and minutes 30.5.
            angle_number number = read_angle_number(field, true);
            *values[part] = number.value;
            if (part == 0)
                parts.degrees_minus = number.minus;
            given[part] = true;
            field = p + 1;
            continue;
        }
        // Direction letters only move the field start, so "N10d" and "10dN" read the same degrees.
        if (in_set(c, POSITIVE_DIRECTIONS) || in_set(c, NEGATIVE_DIRECTIONS)) {
            field = p + 1;
            continue;
        }
        // Any other letter is rejected here, shown as itself and in hex.
        con_print("\a\aError: DMC format: invalid char: %c (0x%02x)\n", c,
                  static_cast<unsigned>(static_cast<unsigned char>(c)));
        return false;
    }
    // Trailing digits after the last letter, as in "10d30", leave field behind p and fail with the
    // pointer-mismatch message.
    if (field != p) {
        report_pointer_mismatch();
        return false;
    }
    return true;
}

// Range checks and the sum of the parts; ANGLE_INVALID after a message.
float combine_parts(angle_parts &parts)
{
    // The open range (-60, 60) rejects 60 itself and an infinite reading.
    if (!(parts.seconds > -60.0f && parts.seconds < 60.0f)) {
        con_print("\a\aError: sec %f is out of range [0..59.99]\n", static_cast<double>(parts.seconds));
        return ANGLE_INVALID;
    }
    if (!(parts.minutes > -60.0f && parts.minutes < 60.0f)) {
        con_print("\a\aError: min %f is out of range [0..59.99]\n", static_cast<double>(parts.minutes));
        return ANGLE_INVALID;
    }
    // Negated degrees also set negative below, so "10d30mS" gives -10 - 0.5 = -10.5.
    if (parts.southern)
        parts.degrees = -parts.degrees;
    // Computed in double and narrowed once; e.g. 30 minutes and 15 seconds give 15/3600 + 30/60 =
    // 0.50417.
    float fraction =
        static_cast<float>(static_cast<double>(parts.seconds) / 3600.0 + static_cast<double>(parts.minutes) / 60.0);
    // The degrees' sign decides the direction of the fraction; e.g. "-12:30:00" gives -12 - 0.5 =
    // -12.5, and "-0:30:00" relies on degrees_minus.
    bool negative = parts.degrees < 0.0f || (parts.degrees == 0.0f && parts.degrees_minus) || parts.southern;
    float result = negative ? parts.degrees - fraction : parts.degrees + fraction;
    // Results outside [-360, 360], including infinite degrees, are rejected.
    if (!(result >= -360.0f && result <= 360.0f)) {
        con_print("\a\aError: deg %f is out of range [-180..180]\n", static_cast<double>(result));
        return ANGLE_INVALID;
    }
    // -0.0f compares equal to 0.0f, so this stores positive zero for texts such as "-0:00:00".
    if (result == 0.0f)
        result = 0.0f; // no negative zero
    return result;
}

} // namespace

float dmctodeg(const char *text)
{
    // A null or empty text is rejected before any counting.
    if (text == nullptr || text[0] == '\0') {
        con_print("dmctodeg: Error: invalid param inp\n");
        return ANGLE_INVALID;
    }
    angle_counts counts = count_characters(text);
    angle_parts parts{0.0f, 0.0f, 0.0f, false, false};
    bool read = false;
    // choose_notation may set parts.southern; NOTATION_NONE leaves read false, so its message is
    // the only one printed.
    switch (choose_notation(text, counts, parts)) {
    case NOTATION_COLON: read = read_separated(text, ':', parts); break;
    case NOTATION_DOTTED: read = read_separated(text, '.', parts); break;
    case NOTATION_DMC: read = read_dmc(text, parts); break;
    case NOTATION_NONE: break;
    }
    if (!read)
        return ANGLE_INVALID;
    return combine_parts(parts);
}
