#include "config/conf_process.h"

#include "common/abbreviation.h"
#include "common/console.h"
#include "common/input_file.h"
#include "common/line_buffer.h"
#include "common/printable_name.h"
#include "common/reader_line.h"
#include "common/text_reader.h"
#include "common/tokens.h"
#include "config/conf_keywords.h"
#include "config/config_state.h"
#include "config/device_config.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char KEYWORD_DELIMITERS[] = " \t,";

// Handles the line in line_buffer. Returns 0 to go on, else the code that
// ends the reading; *counted tells whether it was a keyword line.
int32_t handle_line(bool *counted)
{
    *counted = false;
    char *cursor = nullptr;
    char *token = next_token(line_buffer, KEYWORD_DELIMITERS, &cursor);
    if (token == nullptr || is_comment_char(token[0]))
        return CONF_OK;

    const int match = match_abbreviation(token, conf_keywords);
    if (match == WORD_AMBIGUOUS)
        return conf_fault(CONF_BAD_KEYWORD, line_copy_at::after_colon, "Ambiguous command: %s", token);
    if (match == WORD_NO_MATCH)
        return conf_fault(CONF_BAD_KEYWORD, line_copy_at::after_colon, "command %s invalid", token);
    *counted = true;
    return conf_handle(conf_keywords[static_cast<size_t>(match)], &cursor);
}

} // namespace

int32_t conf_process(const char *file_name)
{
    if (file_name == nullptr) {
        con_print("conf_process: Error: param conf_fp is invalid\n");
        return CONF_NO_NAME;
    }
    conf_file_name = file_name;
    std::FILE *file = open_input_file(file_name);
    if (file == nullptr)
        return CONF_CANNOT_OPEN;

    uint16_t rule_count = device_config.rule_count;
    uint16_t implicit_action = device_config.implicit_action;
    conf_line_number = 0;
    int32_t items = 0;
    digi_path_count = 0;
    load_default_config();
    device_config.rule_count = rule_count;
    device_config.implicit_action =
        implicit_action == IMPLICIT_DROP || implicit_action == IMPLICIT_PASS ? implicit_action : IMPLICIT_PASS;

    int32_t result = CONF_OK;
    input_source source{file};
    for (;;) {
        const reader_line got = read_reader_line(source);
        if (got == reader_line::end)
            break;
        if (got == reader_line::failed) {
            // A name that opens but cannot be read (a folder), or a failing
            // device: the file was not read to its end.
            con_print("\a\aError: cannot read %s\n", shown_name(file_name).c_str());
            result = CONF_CANNOT_READ;
            break;
        }
        if (got == reader_line::over_limit) {
            report_input_over_limit(file_name);
            result = CONF_TOO_LARGE;
            break;
        }
        prepare_line(line_end::carriage_return_and_line_feed);
        // The count is 16 bits: lines after 32767 keep that number rather
        // than wrapping to negative numbers in the messages.
        if (conf_line_number < INT16_MAX)
            ++conf_line_number;
        if (got == reader_line::too_long) {
            result = conf_fault(CONF_LINE_TOO_LONG, line_copy_at::after_colon, "line too long (more than %d characters)",
                                static_cast<int>(sizeof line_buffer - 1));
            break;
        }
        bool counted = false;
        result = handle_line(&counted);
        if (counted)
            ++items;
        if (result != CONF_OK)
            break;
    }
    std::fclose(file);
    config_reading_failed = result != CONF_OK ? 1 : 0;
    if (result != CONF_OK)
        return result;
    config_processed = 1;
    con_print("Configuration items processed %d\n", items);
    return CONF_OK;
}
