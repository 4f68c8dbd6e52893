/*
 * Reads a configuration file into a config_image. conf_process opens the file, saves rule_count
 * and implicit_action, resets the image to default_config and restores them, then hands each line
 * to handle_line. handle_line matches the line's first word against conf_keywords and passes the
 * entry to conf_handle with a context over the same cursor. The first nonzero code ends the
 * reading.
 */
#include "config/conf_process.h"

#include "common/abbreviation.h"
#include "common/console.h"
#include "common/line_reader.h"
#include "common/token_cursor.h"
#include "config/conf_keywords.h"
#include "config/device_config.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char KEYWORD_DELIMITERS[] = " \t,";

constexpr reading_opening CONF_OPENING{"conf_process: Error: param conf_fp is invalid\n", CONF_NO_NAME,
                                       CONF_CANNOT_OPEN};
constexpr reading_refusals CONF_REFUSALS{CONF_CANNOT_READ, CONF_TOO_LARGE, CONF_LINE_TOO_LONG, CONF_NUL_INSIDE,
                                         line_copy_at::after_colon};

// Handles the reading's line. Returns 0 to go on, else the code that
// ends the reading; *counted tells whether it was a keyword line.
int32_t handle_line(line_reader &reading, config_image &image, int32_t &digi_path_count, bool *counted)
{
    *counted = false;
    // The cursor works on the reading's line buffer, and handlers change their tokens in place.
    token_cursor cursor{reading.line()};
    char *token = cursor.next(KEYWORD_DELIMITERS);
    // A blank line, or one whose first word begins with a comment character, is skipped and not
    // counted.
    if (token == nullptr || is_comment_char(token[0]))
        return CONF_OK;

    const int match = match_abbreviation(token, conf_keywords);
    if (match == WORD_AMBIGUOUS)
        return reading.fault(CONF_BAD_KEYWORD, line_copy_at::after_colon, "Ambiguous command: %s", token);
    if (match == WORD_NO_MATCH)
        return reading.fault(CONF_BAD_KEYWORD, line_copy_at::after_colon, "command %s invalid", token);
    *counted = true;
    // The count pointer leads to the outcome's field, so a digipath line stores its entry count
    // there.
    conf_context line{reading, cursor, image, &digi_path_count};
    return conf_handle(conf_keywords[static_cast<size_t>(match)], line);
}

} // namespace

conf_outcome conf_process(const char *file_name, config_image &image)
{
    conf_outcome outcome;
    std::FILE *file = open_reading(file_name, CONF_OPENING, outcome.code);
    if (file == nullptr)
        return outcome;
    outcome.began = true;

    // Both values are saved before the copy of the defaults overwrites them.
    uint16_t rule_count = image.rule_count;
    uint16_t implicit_action = image.implicit_action;
    int32_t items = 0;
    std::memcpy(&image, &default_config, sizeof image);
    image.rule_count = rule_count;
    // Any value other than drop or pass falls back to pass.
    image.implicit_action =
        implicit_action == IMPLICIT_DROP || implicit_action == IMPLICIT_PASS ? implicit_action : IMPLICIT_PASS;

    int32_t result = CONF_OK;
    {
        line_reader reading{file_name, file, line_end::carriage_return_and_line_feed};
        // The refusals given to next_line carry the codes for read failures, size, long lines and
        // NULs; the loop ends with result holding CONF_OK or the code that stopped it.
        while (reading.next_line(CONF_REFUSALS, result)) {
            bool counted = false;
            result = handle_line(reading, image, outcome.digi_path_count, &counted);
            if (counted)
                ++items;
            if (result != CONF_OK)
                break;
        }
    }
    outcome.code = result;
    if (result == CONF_OK)
        con_print("Configuration items processed %d\n", items);
    return outcome;
}
