/*
 * Joins "Version " with the build's version text at compile time.
 */
#include "common/program_version.h"

#include "brindle_version.h"

const char program_version[] = "Version " BRINDLE_VERSION_TEXT;
