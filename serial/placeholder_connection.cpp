// Placeholder of the connection until it lands. Delete this file when
// connection.h is implemented.
#include "serial/connection.h"

int32_t connected = 0;
unsigned char reply_buffer[1024];

int32_t connect_device(int32_t, int32_t) { return 2; }
void disconnect_device() { connected = 0; }
