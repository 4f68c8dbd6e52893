/*
 * Reads one call text argument of a rule line into the record's call cell, SSID byte and flags.
 * Control characters are rejected first. A leading "*" means match-any, a later "*" ends a prefix,
 * and a "-" starts an SSID. The call part is then copied, checked against six characters and
 * stored. The fault helpers choose code and message by call_kind, so destination, source and digi
 * calls share one reader.
 */
#include "common/chars.h"
#include "common/console.h"
#include "common/ssid.h"
#include "rules/rule_reader.h"
#include "rules/rules_process.h"

#include <array>
#include <cstring>

namespace {

// Digi faults also echo the whole call text; a destination or source fault shows only the
// offending character.
int32_t ssid_letter_fault(const rule_context &line, call_kind kind, const char *text, char shown)
{
    if (kind == call_kind::digi) {
        return line.reading.fault(RULES_BAD_DIGI, line_copy_at::own_line,
                                  "Digi Match: Digi %s invalid SSID range [0..15]: %c", text, shown);
    }
    return line.reading.fault(RULES_BAD_SSID, line_copy_at::own_line, "invalid SSID range [0..15]: %c", shown);
}

int32_t ssid_number_fault(const rule_context &line, call_kind kind, const char *text, int32_t shown)
{
    if (kind == call_kind::digi) {
        return line.reading.fault(RULES_BAD_DIGI, line_copy_at::own_line,
                                  "Digi Match: Digi %s invalid SSID range [0..15]: %d", text, shown);
    }
    return line.reading.fault(RULES_BAD_SSID, line_copy_at::own_line, "invalid SSID range [0..15]: %d", shown);
}

int32_t length_fault(const rule_context &line, call_kind kind, const char *cut)
{
    switch (kind) {
    case call_kind::destination:
        return line.reading.fault(RULES_DESTINATION_TOO_LONG, line_copy_at::own_line, "Destination is too long: %s",
                                  cut);
    case call_kind::source:
        return line.reading.fault(RULES_SOURCE_TOO_LONG, line_copy_at::own_line, "Source is too long: %s", cut);
    case call_kind::digi: break;
    }
    return line.reading.fault(RULES_BAD_DIGI, line_copy_at::own_line, "Digi Match: Digi %s exceeds length %d", cut,
                              RULE_CALL_LENGTH);
}

// A control character would reach the device's packets and every display.
int32_t control_fault(const rule_context &line, call_kind kind, char control)
{
    // Cast through unsigned char so a byte above 0x7F prints as two hex digits, such as E9, rather
    // than a sign-extended value.
    const auto shown = static_cast<unsigned>(static_cast<unsigned char>(control));
    switch (kind) {
    case call_kind::destination:
        return line.reading.fault(RULES_DESTINATION_CONTROL, line_copy_at::own_line,
                                  "invalid Destination: control character \\x%02X", shown);
    case call_kind::source:
        return line.reading.fault(RULES_SOURCE_CONTROL, line_copy_at::own_line,
                                  "invalid Source: control character \\x%02X", shown);
    case call_kind::digi: break;
    }
    return line.reading.fault(RULES_BAD_DIGI, line_copy_at::own_line, "invalid Digi-n: control character \\x%02X",
                              shown);
}

} // namespace

int32_t read_call_text(rule_context &line, const char *text, call_kind kind)
{
    rule_entry &rule = line.rule;
    // The whole text is checked before any "*" or "-" is looked at, so a control byte after the
    // star or inside the SSID still faults.
    if (const char *control = find_control_char(text); control != nullptr)
        return control_fault(line, kind, *control);
    // A leading star matches any call: nothing is copied, and the rest of the text, SSID included,
    // is ignored.
    if (text[0] == '*') {
        rule.flags |= MOD_PREFIX | MOD_ANY;
        return 0;
    }
    size_t length;
    // The call ends at the star and any SSID after it goes unread; "N0C*-3" stores "N0C" with
    // MOD_PREFIX and no MOD_SSID.
    if (const char *star = std::strchr(text, '*'); star != nullptr) {
        rule.flags |= MOD_PREFIX;
        length = static_cast<size_t>(star - text);
    } else if (const char *dash = std::strchr(text, '-'); dash != nullptr) {
        int32_t ssid = 0;
        // For not_a_number the message shows the character after the dash; for too_big it shows
        // the number read.
        switch (read_ssid(dash + 1, &ssid)) {
        case ssid_reading::not_a_number: return ssid_letter_fault(line, kind, text, dash[1]);
        case ssid_reading::too_big: return ssid_number_fault(line, kind, text, ssid);
        case ssid_reading::ok: break;
        }
        rule.flags |= MOD_SSID;
        rule.cells[RULE_SSID_AT] = static_cast<uint8_t>(ssid);
        length = static_cast<size_t>(dash - text);
    } else {
        length = std::strlen(text);
    }

    // A token of the line is shorter than the line buffer.
    std::array<char, line_reader::longest_line + 1> call{};
    // Clamped so the copy stays inside the buffer; any length above six faults just below.
    if (length >= call.size())
        length = call.size() - 1;
    std::memcpy(call.data(), text, length);
    call[length] = '\0';
    // The message shows the call part as cut: "ABCDEFG-1" gives length 7 and "Source is too long:
    // ABCDEFG".
    if (length > static_cast<size_t>(RULE_CALL_LENGTH))
        return length_fault(line, kind, call.data());

    for (size_t i = 0; i < length; ++i) {
        char c = call[i];
        // Only a digi call is uppercased; destination and source characters are stored as typed.
        if (kind == call_kind::digi)
            c = to_upper(c);
        rule.cells[RULE_CALL_AT + i] = static_cast<uint8_t>(c);
    }
    return 0;
}
