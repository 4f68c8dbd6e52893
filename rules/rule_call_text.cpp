#include "config/reader_state.h"
#include "rules/rule_reader.h"
#include "shell/console.h"
#include "shell/numbers.h"

#include <cctype>
#include <cstring>

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

int32_t ssid_letter_fault(call_kind kind, const char *text, char shown)
{
    if (kind == call_kind::digi) {
        con_print("\a\aError: %s[%d]: Digi Match: Digi %s invalid SSID range [0..15]: %c:\n%s\n", rule_file_name,
                  rule_line_number, text, shown, line_copy);
        return -61;
    }
    con_print("\a\aError: %s[%d]: invalid SSID range [0..15]: %c:\n%s\n", rule_file_name, rule_line_number, shown,
              line_copy);
    return -9;
}

int32_t ssid_number_fault(call_kind kind, const char *text, int32_t shown)
{
    if (kind == call_kind::digi) {
        con_print("\a\aError: %s[%d]: Digi Match: Digi %s invalid SSID range [0..15]: %d:\n%s\n", rule_file_name,
                  rule_line_number, text, shown, line_copy);
        return -61;
    }
    con_print("\a\aError: %s[%d]: invalid SSID range [0..15]: %d:\n%s\n", rule_file_name, rule_line_number, shown,
              line_copy);
    return -9;
}

int32_t length_fault(call_kind kind, const char *cut)
{
    switch (kind) {
    case call_kind::destination:
        con_print("\a\aError: %s[%d]: Destination is too long: %s:\n%s\n", rule_file_name, rule_line_number, cut,
                  line_copy);
        return -10;
    case call_kind::source:
        con_print("\a\aError: %s[%d]: Source is too long: %s:\n%s\n", rule_file_name, rule_line_number, cut,
                  line_copy);
        return -11;
    case call_kind::digi:
        break;
    }
    con_print("\a\aError: %s[%d]: Digi Match: Digi %s exceeds length %d:\n%s\n", rule_file_name, rule_line_number,
              cut, RULE_CALL_LENGTH, line_copy);
    return -61;
}

} // namespace

int32_t read_call_text(const char *text, call_kind kind, rule_entry &rule)
{
    if (text[0] == '*') {
        rule.flags |= MOD_PREFIX | MOD_ANY;
        return 0;
    }
    size_t length;
    if (const char *star = std::strchr(text, '*'); star != nullptr) {
        rule.flags |= MOD_PREFIX;
        length = static_cast<size_t>(star - text);
    } else if (const char *dash = std::strchr(text, '-'); dash != nullptr) {
        if (!is_digit(dash[1]))
            return ssid_letter_fault(kind, text, dash[1]);
        int32_t ssid = read_decimal(dash + 1);
        if (ssid > 15)
            return ssid_number_fault(kind, text, ssid);
        rule.flags |= MOD_SSID;
        rule.cells[RULE_SSID_AT] = static_cast<uint8_t>(ssid);
        length = static_cast<size_t>(dash - text);
    } else {
        length = std::strlen(text);
    }

    // A token of the line is shorter than the line buffer.
    char call[sizeof line_buffer];
    if (length >= sizeof call)
        length = sizeof call - 1;
    std::memcpy(call, text, length);
    call[length] = '\0';
    if (length > static_cast<size_t>(RULE_CALL_LENGTH))
        return length_fault(kind, call);

    for (size_t i = 0; i < length; ++i) {
        char c = call[i];
        if (kind == call_kind::digi)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        rule.cells[RULE_CALL_AT + i] = static_cast<uint8_t>(c);
    }
    return 0;
}
