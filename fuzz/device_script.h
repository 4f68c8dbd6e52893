// The device behind the fuzz targets' serial port (fuzz_port.cpp, linked
// instead of the platform's port file): its replies come from the fuzz
// input, and everything the utility does with the port is recorded.
//
// The script: its first byte is the number of the write that fails (1 for
// the first write after the script began, 0 for none); then come chunks,
// each a length byte L and L bytes (fewer where the script ends). A read
// of up to n bytes takes bytes from the chunk it has begun, or else from
// the next one: it gets up to n bytes that are not NUL (the NUL bytes it
// meets are dropped, as the serial layer promises), and what it leaves of
// the chunk waits for the next read, like bytes in the driver's buffer. A
// read ends short, as a read whose time-out ran out, when the chunk runs
// out; a chunk of 0 bytes, or the end of the script, is a read that gets
// nothing. Reads never fail and nothing ever waits.
//
// Opening the port reports the capabilities of an ordinary serial port; a
// purge, a close and an open discard the rest of the chunk begun.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One thing the utility did with the port.
struct port_event {
    enum class kind {
        open,
        close,
        purge,
        write,
        read
    };
    kind what;
    int32_t size;               // bytes asked to write or to read
    bool failed;                // a write that failed
    std::vector<uint8_t> bytes; // the bytes written, or those a read received
};

// Starts the script of size bytes (not copied) and clears the record.
void device_script_start(const uint8_t *data, size_t size);

// No device at all: every open fails, as with a port that does not exist.
void device_absent();

// What the utility did since the script started.
const std::vector<port_event> &port_events();
