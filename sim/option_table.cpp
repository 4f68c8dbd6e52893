/*
 * Reads bounded option numbers and refuses bad values in one fixed message; sim_bad_option exits,
 * so sim_option_number returns only a number that passed every check.
 */
#include "sim/option_table.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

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
    // Base 0 takes decimal and 0x-prefixed hex, and a leading 0 reads as octal, so "010" gives 8.
    const long number = std::strtol(text, &stop, 0);
    if (stop == text || errno != 0 || number < low || number > high)
        sim_bad_option(name, value);
    if (end != nullptr)
        *end = stop;
    else if (*stop != '\0')
        sim_bad_option(name, value);
    return number;
}
