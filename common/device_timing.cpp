/*
 * Reads the wall clock in whole seconds from the C library's time.
 */
#include "common/device_timing.h"

#include <ctime>

int64_t wall_clock_seconds()
{
    return static_cast<int64_t>(std::time(nullptr));
}
