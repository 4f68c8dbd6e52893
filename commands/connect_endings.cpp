/*
 * Forwards to the serial layer, which does all of the releasing.
 */
#include "commands/connect_endings.h"

#include "serial/serial_port.h"

void release_connection_at_endings()
{
    release_port_at_endings();
}
