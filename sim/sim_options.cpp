#include "sim/sim_options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void sim_bad_option(const char *name, const char *value)
{
    std::fprintf(stderr, "brindlesim: bad value for --%s: %s\n", name, value != nullptr ? value : "(none)");
    std::exit(2);
}

long sim_option_number(const char *name, const char *text, const char *value, long low, long high, const char **end)
{
    if (text == nullptr || *text == '\0')
        sim_bad_option(name, value);
    char *stop = nullptr;
    errno = 0;
    const long number = std::strtol(text, &stop, 0);
    if (stop == text || errno != 0 || number < low || number > high)
        sim_bad_option(name, value);
    if (end != nullptr)
        *end = stop;
    else if (*stop != '\0')
        sim_bad_option(name, value);
    return number;
}

bool sim_table_option(std::span<const sim_option> table, const char *name, const char *value)
{
    for (const sim_option &option : table) {
        if (std::strcmp(option.name, name) != 0)
            continue;
        if (bool *const *flag = std::get_if<bool *>(&option.target)) {
            if (value != nullptr)
                sim_bad_option(name, value);
            **flag = option.flag_value;
        } else if (int *const *number = std::get_if<int *>(&option.target)) {
            **number = static_cast<int>(sim_option_number(name, value, value, option.low, option.high));
        } else if (long *const *wide = std::get_if<long *>(&option.target)) {
            **wide = sim_option_number(name, value, value, option.low, option.high);
        } else if (const char **const *text = std::get_if<const char **>(&option.target)) {
            if (value == nullptr || *value == '\0')
                sim_bad_option(name, value);
            **text = value;
        } else {
            std::get<sim_option_reader>(option.target)(name, value);
        }
        return true;
    }
    return false;
}

bool sim_table_switch(std::span<const sim_option> table, const char *name)
{
    for (const sim_option &option : table)
        if (std::strcmp(option.name, name) == 0)
            return std::holds_alternative<bool *>(option.target);
    return false;
}
