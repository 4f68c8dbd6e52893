/*
 * Prints the broken promise and flushes standard error before the abort ends the run.
 */
#include "fuzz/oracle.h"

#include <cstdio>
#include <cstdlib>

void promise_broken(const char *what)
{
    std::fprintf(stderr, "\n==== promise broken: %s\n", what);
    std::fflush(stderr);
    std::abort();
}
