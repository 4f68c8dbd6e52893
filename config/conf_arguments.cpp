#include "config/conf_arguments.h"

#include "common/chars.h"
#include "config/conf_process.h"

int32_t missing(const conf_context &line, const char *what, int32_t code)
{
    return line.reading.fault(code, line_copy_at::after_colon, "missing %s argument", what);
}

// The next token; none, or one that begins inside a trailing comment, is
// missing.
taken_argument take_guarded(conf_context &line, const char *delimiters, const char *what)
{
    char *token = line.cursor.next(delimiters);
    if (token == nullptr)
        return {nullptr, missing(line, what, CONF_BAD_ARGUMENT)};
    if (line.reading.after_comment(token))
        return {nullptr, missing(line, what, CONF_IN_COMMENT)};
    return {token, CONF_OK};
}

// Refuses a value bound for the device that holds a control character:
// it would reach the device's packets and every display of the value.
int32_t refuse_control(const conf_context &line, const char *what, const char *text)
{
    const char *control = find_control_char(text);
    if (control == nullptr)
        return CONF_OK;
    return line.reading.fault(CONF_BAD_ARGUMENT, line_copy_at::after_colon,
                              "invalid %s argument: control character \\x%02X", what,
                              static_cast<unsigned>(static_cast<unsigned char>(*control)));
}

// The next token as take_guarded takes it, refused when it holds a
// control character.
taken_argument take_text(conf_context &line, const char *delimiters, const char *what)
{
    const taken_argument taken = take_guarded(line, delimiters, what);
    if (taken.token == nullptr)
        return taken;
    const int32_t refused = refuse_control(line, what, taken.token);
    return {refused == CONF_OK ? taken.token : nullptr, refused};
}
