// Placeholder of the serial layer until the platform layer lands: every
// open fails. Delete this file when serial_port.h is implemented.
#include "serial/serial_port.h"

#include "shell/console.h"

#include <cstdio>
#include <cstdlib>

char port_name[8] = "";

int32_t open_port(const char *name, int32_t)
{
    con_print("\a\aError: cannot open COM port %s: %s\n", name, "not available");
    return -2;
}
int32_t set_comm_prop(const char *, int32_t) { return -1; }
int32_t write_port(const char *, const void *, int32_t) { return -3; }
int32_t read_port(const char *, void *, int32_t, int32_t) { return 0; }
void purge_port() {}
void close_port() {}
bool port_is_open() { return false; }
const char *system_error_text() { return ""; }
void fatal_error(int32_t code, const char *message)
{
    std::fputs(message, stderr);
    if (code != 0)
        std::abort();
}
