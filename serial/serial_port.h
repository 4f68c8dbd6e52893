// The serial port layer: a port held as an object, 8N1, no flow control,
// received NUL bytes dropped, reads bounded by a total time-out. A
// failure comes back as a port_fault, which the caller shows; the one
// line the layer prints itself is the line speed table's own refusal of
// speed 0 (get_baud's "invalid baud"), kept as the utility has always
// shown it.
//
//   auto port = serial_port::open(name, speed, fault);   nullopt on failure
//   port->write(bytes, count, fault)                     count, or < 0
//   port->read(buffer, size, timeout_ms, fault)          bytes, 0 on time-out,
//                                                        < 0 and a final fault
//   port->purge()                                        drops pending input
//   port->confirm_open()                                 the open stands
//   port->failed(), port->final_fault()                  after a final fault
//   port->watch(watcher)                                 measurements
//   port->close(), or drop it                            closes the port, its
//                                                        line as it was found
//   release_port_at_endings()                            once, at start-up
//
// The system calls of a local port live in the platform's files
// (port_*_posix.cpp, port_win32.cpp); a network port is network_port.h.
#pragma once

#include "serial/network_port.h"
#include "serial/port_fault.h"
#include "serial/port_platform.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>

// Room for a port's name: "COM%d" with 1..20, a device path (POSIX) or
// device name (Windows), or a network port's rfc2217:// or tcp:// name.
inline constexpr size_t PORT_NAME_SIZE = PORT_PATH_SIZE;

// What one write or read of the port did, for measurements: its size (or
// count) and time-out, the bytes it moved, how long it took, and the total
// time the layer allowed it.
struct port_io_report {
    bool is_read;
    int32_t size;
    int32_t timeout_ms;
    int32_t moved;
    int64_t elapsed_us;
    uint64_t allowed_ms;
};
using port_io_watcher = void (*)(const port_io_report &report);

// Has the program's endings release a port that is still open (its line's
// settings as the open found them, its exclusive use, its lock, the driver
// settings made for it): exit and the end of the input, and the signals
// that end the program by default, which then end it as before. SIGPIPE
// is ignored instead: output that cannot be written is the console's
// failure, not the end of a dialogue. Called once at start-up.
void release_port_at_endings();

// One open port. Move-only: the object that holds it is the one that
// closes it (close(), or when it is dropped).
class serial_port {
  public:
    // Opens the port exclusively at speed and sets up the line; the name
    // is as the operator gave it: "COMn", a device path (POSIX) or name
    // (Windows), or a network port (rfc2217://HOST:PORT, tcp://HOST:PORT).
    // nullopt, with fault filled (an open_port_result), when it fails;
    // nothing is left open then.
    static std::optional<serial_port> open(const char *name, int32_t speed, port_fault &fault);

    // Opens the port again at speed, as a fresh open does: a local port is
    // closed and opened, a network port keeps its connection and has its
    // line set, its time-outs installed and its input purged again. false,
    // with fault filled as open fills it, when it fails; the port is
    // closed then.
    bool reopen(int32_t speed, port_fault &fault);

    // Whether a new speed reaches the device's line (not on a raw network
    // stream, whose server keeps the speed it set).
    bool sets_line_speed() const { return transport().sets_line_speed(); }

    serial_port(serial_port &&other) noexcept = default;
    serial_port &operator=(serial_port &&other) noexcept = default;
    serial_port(const serial_port &) = delete;
    serial_port &operator=(const serial_port &) = delete;
    ~serial_port();

    // The name as given, the device it opened, the line's speed.
    const char *name() const { return name_.data(); }
    const char *device() const { return transport().device(); }
    int32_t speed() const { return static_cast<int32_t>(speed_); }

    // Writes the whole buffer and returns when it has left the host, so
    // that a reply window opened after it starts when the device can have
    // the bytes: on Windows when the synchronous WriteFile has completed
    // (the driver has sent them); on POSIX when the driver's output queue
    // has drained and at least the bytes' time on the wire (count x 10
    // bits at the line's speed) has passed since the write began, also on
    // a pseudo-terminal. All of this within the standing write time-out,
    // count x (20000 / speed, at least 1) + 10 ms; a write or drain that
    // runs past it fails. count, or a negative write_port_result with
    // fault filled.
    int32_t write(const void *buffer, int32_t count, port_fault &fault);

    // Reads up to size bytes, waiting at most size * (10000 / speed) +
    // timeout_ms + 10 ms: the bytes received, 0 on time-out. A
    // failure is final: a negative result, fault filled with final set,
    // and from then on every write and read fails at once with the same
    // fault, without a system call.
    int32_t read(void *buffer, int32_t size, int32_t timeout_ms, port_fault &fault);

    bool failed() const { return failed_; }
    // The failure came while the port was still opening (a network server
    // closed before the first answer): the fault is an open's, not final,
    // and the port is closed.
    bool open_failed() const { return failed_ && !final_fault_.final; }
    const port_fault &final_fault() const { return final_fault_; }

    // Discards pending input (nothing once the port has failed).
    void purge();

    // The dialogue has had the device's first reply (or has sent what the
    // device cannot take back, the firmware update's reset): a network
    // server that closes the connection from now on has lost the device,
    // where before it had refused the open.
    void confirm_open() { transport().confirm_open(); }

    // Closes the port; the object is then closed for good.
    void close();
    bool is_open() const { return transport().is_open(); }

    // Has every later write and read of this port reported to the watcher
    // (null: none, the default).
    void watch(port_io_watcher watcher) { watcher_ = watcher; }

  private:
    serial_port() = default;

    port_transport &transport()
    {
        return std::visit([](auto &held) -> port_transport & { return held; }, port_);
    }
    const port_transport &transport() const
    {
        return std::visit([](const auto &held) -> const port_transport & { return held; }, port_);
    }

    std::variant<platform_port, network_port> port_;
    std::array<char, PORT_NAME_SIZE> name_{};
    uint32_t speed_ = 0;
    bool failed_ = false;
    port_fault final_fault_{};
    port_io_watcher watcher_ = nullptr;
};
