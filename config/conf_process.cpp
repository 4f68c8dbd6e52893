#include "config/conf_process.h"

#include "config/conf_keywords.h"
#include "config/device_config.h"
#include "config/reader_state.h"
#include "shell/console.h"
#include "shell/text_reader.h"
#include "shell/tokens.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char KEYWORD_DELIMITERS[] = " \t,";

bool is_comment_char(char c)
{
    return c == '#' || c == '/' || c == ';';
}

// The token abbreviates the keyword: it equals, case ignored, the
// keyword's first characters over its own whole length.
bool abbreviates(const char *token, const char *keyword)
{
    size_t length = std::strlen(token);
    if (length > std::strlen(keyword))
        return false;
    for (size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(token[i])) != keyword[i])
            return false;
    return true;
}

// Drops the line end (LF, and a CR before it) from line_buffer.
void drop_line_end()
{
    size_t length = std::strlen(line_buffer);
    if (length > 0 && line_buffer[length - 1] == '\n') {
        line_buffer[--length] = '\0';
        if (length > 0 && line_buffer[length - 1] == '\r')
            line_buffer[--length] = '\0';
    }
}

// Handles the line in line_buffer. Returns 0 to go on, else the code that
// ends the reading; *counted tells whether it was a keyword line.
int32_t handle_line(bool *counted)
{
    *counted = false;
    char *cursor = nullptr;
    char *token = next_token(line_buffer, KEYWORD_DELIMITERS, &cursor);
    if (token == nullptr || is_comment_char(token[0]))
        return CONF_OK;

    const conf_keyword *found = nullptr;
    int matches = 0;
    for (const conf_keyword &keyword : conf_keywords) {
        if (abbreviates(token, keyword.name)) {
            if (found == nullptr)
                found = &keyword;
            ++matches;
        }
    }
    if (matches > 1) {
        con_print("\a\aError: %s[%d]: Ambiguous command: %s: %s\n", conf_file_name, conf_line_number, token,
                  line_copy);
        return CONF_BAD_KEYWORD;
    }
    if (found == nullptr) {
        con_print("\a\aError: %s[%d]: command %s invalid: %s\n", conf_file_name, conf_line_number, token,
                  line_copy);
        return CONF_BAD_KEYWORD;
    }
    *counted = true;
    return conf_handle(*found, &cursor);
}

} // namespace

int32_t conf_process(const char *file_name)
{
    if (file_name == nullptr) {
        con_print("conf_process: Error: param conf_fp is invalid\n");
        return CONF_NO_NAME;
    }
    conf_file_name = file_name;
    std::FILE *file = std::fopen(file_name, "rb");
    if (file == nullptr) {
        con_print("\a\aError: cannot open %s\n", file_name);
        return CONF_CANNOT_OPEN;
    }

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
    while (read_text_line(file, line_buffer, sizeof line_buffer) > 0) {
        drop_line_end();
        prepare_line();
        // The count is 16 bits: lines after 32767 keep that number rather
        // than wrapping to negative numbers in the messages.
        if (conf_line_number < INT16_MAX)
            ++conf_line_number;
        bool counted = false;
        result = handle_line(&counted);
        if (counted)
            ++items;
        if (result != CONF_OK)
            break;
    }
    if (result == CONF_OK && std::ferror(file)) {
        // A name that opens but cannot be read (a folder), or a failing
        // device: the file was not read to its end.
        con_print("\a\aError: cannot read %s\n", file_name);
        result = CONF_CANNOT_READ;
    }
    std::fclose(file);
    if (result != CONF_OK)
        return result;
    config_processed = 1;
    con_print("Configuration items processed %d\n", items);
    return CONF_OK;
}
