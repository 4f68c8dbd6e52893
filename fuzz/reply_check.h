// Helpers of the device targets' checks: looking at the port's record.
#pragma once

#include "fuzz/device_script.h"

#include <cstddef>
#include <string>
#include <vector>

// The index of the last write in the record, or -1.
ptrdiff_t last_write(const std::vector<port_event> &events);

// The bytes received by the reads between the event at `after` and the
// next write, open or close (or the end of the record), joined.
std::string received_after(const std::vector<port_event> &events, ptrdiff_t after);

// The bytes of the first read after the event at `after` (empty when no
// read follows before a write, open or close).
std::string first_read_after(const std::vector<port_event> &events, ptrdiff_t after);

// Whether the event is a write of exactly the text's bytes.
bool is_write_of(const port_event &event, const std::string &text);
