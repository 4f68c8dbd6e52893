// The messages of a firmware update that failed, byte for byte as the
// operator knows them.
//
//   show_firmware_failure  the messages of an update that failed
#pragma once

#include "device/firmware.h"

#include <cstdint>

// The messages of an update of `file` through the port named port_name
// that ended in `result` (not FIRMWARE_OK; FIRMWARE_PORT_LOST shows
// nothing here, it ends the program at the edge).
void show_firmware_failure(firmware_result result, const firmware_failure &failure, const firmware_file &file,
                           const char *port_name);
