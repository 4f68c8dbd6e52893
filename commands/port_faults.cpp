/*
 * Sends a port fault's text either to standard error, flushed, when the fault is final, or to the
 * console otherwise.
 */
#include "commands/port_faults.h"

#include "common/console.h"

#include <cstdio>

void show_port_fault(const port_fault &fault)
{
    if (fault.final) {
        std::fputs(fault.text.data(), stderr);
        std::fflush(stderr);
        return;
    }
    con_print("%s", fault.text.data());
}
