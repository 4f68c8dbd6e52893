// The end of the program after a final fault: a read of the port that
// failed for good, which a command hands back in its result. The shell
// acts on it here, after the command, whichever command it was.
//
//   end_after_final_fault(port, fault, pause_ms)   the program ends
#pragma once

#include "serial/port_fault.h"
#include "serial/serial_port.h"

#include <optional>

// Ends the program after a final fault: the message and "Return code N,
// system error code E" on standard error, the session's port closed (its
// device is free during the pause, so an adapter plugged in again gets its
// old name back), a pause of pause_ms (the program's is 5 s:
// device_timing::fatal_pause_ms), and an abnormal end without a core file.
[[noreturn]] void end_after_final_fault(std::optional<serial_port> &port, const port_fault &fault, int32_t pause_ms);
