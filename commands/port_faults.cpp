#include "commands/port_faults.h"

#include "common/console.h"
#include "common/wire_trace.h"

#include <cstdio>

namespace {

[[noreturn]] void pause_and_end()
{
    pause_before_ending();
    end_without_core();
}

void write_final_lines(const port_fault &fault)
{
    std::fputs(fault.text.data(), stderr);
    std::fprintf(stderr, "Return code %d, system error code %d\n", fault.code, fault.system_error);
    std::fflush(stderr);
    trace_event("final fault, return code %d, system error code %d", fault.code, fault.system_error);
}

} // namespace

void show_port_fault(const port_fault &fault)
{
    if (fault.final) {
        std::fputs(fault.text.data(), stderr);
        std::fflush(stderr);
        return;
    }
    con_print("%s", fault.text.data());
}

void end_after_final_fault(std::optional<serial_port> &port, const port_fault &fault)
{
    write_final_lines(fault);
    port.reset();
    pause_and_end();
}

void end_after_final_fault(serial_port &port, const port_fault &fault)
{
    write_final_lines(fault);
    port.close();
    pause_and_end();
}
