#include "shell/final_fault.h"

#include "common/wire_trace.h"

#include <cstdio>

void end_after_final_fault(std::optional<serial_port> &port, const port_fault &fault, int32_t pause_ms)
{
    std::fputs(fault.text.data(), stderr);
    std::fprintf(stderr, "Return code %d, system error code %d\n", fault.code, fault.system_error);
    std::fflush(stderr);
    trace_event("final fault, return code %d, system error code %d", fault.code, fault.system_error);
    port.reset();
    pause_before_ending(pause_ms);
    // The record's end (with its count of lost events, which standard
    // error gives as well) comes before the abort.
    trace_event("abnormal end");
    trace_say_losses(stderr, trace_stop());
    end_without_core();
}
