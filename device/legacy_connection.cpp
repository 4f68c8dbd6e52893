/*
 * Keeps the older interface's connection flag and reply buffer, and closes or empties its port.
 */
#include "device/legacy_connection.h"

#include "common/deadline.h"
#include "device/device_reply.h"
#include "serial/serial_port.h"

int32_t connected = 0;
unsigned char reply_buffer[1024];

void disconnect_device()
{
    close_port();
    connected = 0;
}

void drain_device(unsigned char *buffer, int32_t size)
{
    const monotonic_time limit = deadline_after_ms(DRAIN_LIMIT_MS);
    // Reads until a read gets nothing or the time limit passes; the purge then drops the rest.
    while (read_port(port_name, buffer, size, DRAIN_READ_MS) > 0) {
        if (monotonic_clock::now() >= limit)
            break;
    }
    purge_port();
}
