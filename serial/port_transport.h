// What every kind of port offers serial_port: a local tty (port_platform.h,
// one implementation a platform) or a network serial server
// (network_port.h). serial_port holds one and never asks which.
//
//   transport.open(target)              the port the name stands for
//   transport.set_line(name, speed, f)  8N1, raw, no flow control, at speed
//   transport.set_timeouts(t)           the time-outs of the next reads, writes
//   transport.write(bytes, n, &written) returns when the bytes have left
//   transport.read(buffer, n, &got)     within the time-outs, NUL bytes dropped
//   transport.purge()                   drops pending input
//   transport.confirm_open()            the open stands (after the first reply)
//   transport.last_error(), transport.error_text(...)
//   transport.close()                   gives the port back as it was found
//
// Every call that fails records an error code in the transport, which
// last_error and error_text report.
#pragma once

#include "serial/port_fault.h"
#include "serial/port_name.h"

#include <cstddef>
#include <cstdint>

// The time-outs of the port, all in milliseconds. A read of n bytes ends
// after n * read_multiplier + read_constant ms, or earlier when n bytes
// (not counting dropped NUL bytes) have arrived; a write of n bytes may
// take n * write_multiplier + write_constant ms.
struct port_timeouts {
    uint32_t read_interval;
    uint32_t read_multiplier;
    uint32_t read_constant;
    uint32_t write_multiplier;
    uint32_t write_constant;
};

class port_transport {
  public:
    virtual ~port_transport() = default;

    // Opens the port the target stands for, closing whatever was open
    // before. false on failure, with the error recorded.
    virtual bool open(const port_target &target) = 0;
    virtual void close() = 0;
    virtual bool is_open() const = 0;

    // The device (or address) the open used or tried.
    virtual const char *device() const = 0;

    // Sets the line: the given speed (one of the line speed table), 8 data
    // bits, no parity, one stop bit, raw, no flow control, DTR and RTS held
    // off. PROP_OK, or a line_setup_result with fault filled (the message
    // names the port as `name`); the port is closed then.
    virtual int32_t set_line(const char *name, int32_t speed, port_fault &fault) = 0;

    // Whether set_line changes the speed of the line the device is on (a
    // raw network stream cannot: its server keeps the speed it set).
    virtual bool sets_line_speed() const { return true; }

    // Whether a speed change keeps the port open (set_line again, not a
    // close and an open): a network server may refuse a fast reconnect,
    // and the device behind it never sees one.
    virtual bool keeps_open_across_speeds() const { return false; }

    // Whether the port is still opening: the dialogue has not yet had the
    // device's first reply, so a loss now is a failed open (a network
    // server that would not serve this client), not a lost device.
    virtual bool still_opening() const { return false; }
    // The dialogue has had its first reply, or has told the device what
    // cannot be taken back: from now on a loss is a lost device.
    virtual void confirm_open() {}

    virtual bool set_timeouts(const port_timeouts &timeouts) = 0;
    virtual bool write(const void *buffer, int32_t count, int32_t *written) = 0;
    virtual bool read(void *buffer, int32_t size, int32_t *received) = 0;
    virtual void purge() = 0;

    virtual int32_t last_error() const = 0;
    // The last error's text (with what to do about it, where known), one
    // line without a line end.
    virtual void error_text(char *buffer, size_t size) const = 0;

  protected:
    port_transport() = default;
    port_transport(const port_transport &) = default;
    port_transport &operator=(const port_transport &) = default;
};

// ---- Shared helpers (serial_port.cpp) ----

// Removes the 0x00 bytes from the first count bytes of buffer, moving the
// rest together; returns the count left.
int32_t drop_nul_bytes(unsigned char *buffer, int32_t count);

// The time-outs that stand while the port is open at the given speed:
// reads 10000 / speed ms a byte, writes twice that (at least 1 ms a byte)
// plus 10 ms.
port_timeouts standing_port_timeouts(uint32_t speed);

// Total time of a read of size bytes under the given time-outs, in ms.
uint64_t read_total_ms(const port_timeouts &timeouts, int32_t size);

// Total time of a write of count bytes under the given time-outs, in ms.
uint64_t write_total_ms(const port_timeouts &timeouts, int32_t count);

// Fills fault with "WORDS NAME: the system's text\n" for the port's last
// error, the shape of every message about a failed system call.
void set_system_fault(port_fault &fault, int32_t code, bool final, const port_transport &port, const char *words,
                      const char *name);

// The same for a step after which the port is of no use: the message
// is taken while the error stands, then the port is closed; returns code
// for the caller to hand on.
int32_t close_with_system_fault(port_fault &fault, int32_t code, port_transport &port, const char *words,
                                const char *name);

// Sets up the line of an open port at speed, after checking the name and
// the speed (the line speed table): PROP_OK with the speed in *line_speed,
// or a line_setup_result with fault filled.
int32_t set_up_line(port_transport &port, const char *name, int32_t speed, port_fault &fault, uint32_t *line_speed);
