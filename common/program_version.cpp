#include "common/program_version.h"

const char program_version[] = "Version 2.83a";
