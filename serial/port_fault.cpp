/*
 * Fills a port_fault with its code, system error and printf-formatted message, and supplies the
 * two steps of the ending after a final fault: a traced pause, then an abnormal end through the
 * platform.
 */
#include "serial/port_fault.h"

#include "common/wire_trace.h"
#include "serial/port_platform.h"

#include <cstdarg>
#include <cstdio>

void set_port_fault(port_fault &fault, int32_t code, int32_t system_error, bool final, const char *format, ...)
{
    fault.code = code;
    fault.system_error = system_error;
    fault.final = final;
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(fault.text.data(), fault.text.size(), format, args);
    va_end(args);
    if (length < 0)
        fault.text[0] = '\0';
}

void pause_before_ending(int32_t ms)
{
    trace_event("pause of %g s before the abnormal end", ms / 1000.0);
    platform_sleep_ms(ms > 0 ? static_cast<uint32_t>(ms) : 0);
}

void end_without_core()
{
    platform_abort();
}
