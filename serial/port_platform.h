// The platform's part of the serial port layer: one open local device as
// a handle, a port_transport behind serial_port. Exactly one
// implementation is linked (port_*_posix.cpp, port_win32.cpp; the fuzz
// targets link their own).
//
//   platform_port port;
//   port.open(target)                the device the name stands for, held
//                                    for exclusive use (never the program's
//                                    own terminal, nor its trace's file)
//   port.set_line(name, speed, f)    8N1, raw, no flow control, at speed
//   port.set_timeouts(t)             the time-outs of the next reads, writes
//   port.write(bytes, n, &written)   returns when the bytes have left
//   port.read(buffer, n, &received)  within the time-outs, NUL bytes dropped
//   port.purge()                     drops pending input
//   port.last_error(), port.error_text(...)
//   port.close(), or drop it         puts the line back as the open found
//                                    it, undoes the rest of the open, closes
//
// Every call that fails records the system's error code in the handle,
// which last_error and error_text report.
#pragma once

#include "serial/port_fault.h"
#include "serial/port_transport.h"

#include <array>
#include <cstddef>
#include <cstdint>

class platform_port final : public port_transport {
  public:
    platform_port() = default;
    platform_port(platform_port &&other) noexcept : port_transport() { take(other); }
    platform_port &operator=(platform_port &&other) noexcept
    {
        if (this != &other) {
            close();
            take(other);
        }
        return *this;
    }
    platform_port(const platform_port &) = delete;
    platform_port &operator=(const platform_port &) = delete;
    ~platform_port() override { close(); }

    // Opens the target's device for exclusive use by this process,
    // closing whatever the handle held before, and keeps the line's
    // settings as it finds them. The terminal the program itself runs on
    // (POSIX) and the file the trace writes to are refused. false on
    // failure.
    bool open(const port_target &target) override;

    // Puts the line's settings back as the open found them, undoes what
    // the open set on the device (exclusive use, lock, driver settings) and
    // closes it; nothing when nothing is open.
    void close() override;
    bool is_open() const override { return native_ != CLOSED; }

    // The device the open used (or tried): a path, or the system's name.
    const char *device() const override { return device_.data(); }

    // Sets the line: the given speed (one of the line speed table), 8 data
    // bits, no parity, one stop bit, raw, no flow control, DTR and RTS held
    // off. PROP_OK, or a line_setup_result with fault filled (the message
    // names the port as `name`); the device is closed then.
    int32_t set_line(const char *name, int32_t speed, port_fault &fault) override;

    // Installs the time-outs used by the next reads and writes.
    bool set_timeouts(const port_timeouts &timeouts) override;

    // Writes count bytes; *written receives how many went out.
    bool write(const void *buffer, int32_t count, int32_t *written) override;

    // Reads up to size bytes within the installed time-outs. Received NUL
    // bytes are dropped and not counted. false when the system read fails
    // or the device has gone.
    bool read(void *buffer, int32_t size, int32_t *received) override;

    // Discards pending input.
    void purge() override;

    // The last system error code and its text (with what to do about it,
    // where the platform knows), one line without a line end.
    int32_t last_error() const override { return last_error_; }
    void error_text(char *buffer, size_t size) const override;

  private:
    // An fd, a HANDLE's value or the fuzz script's mark, by platform;
    // -1 (INVALID_HANDLE_VALUE on Windows) when closed.
    static constexpr std::intptr_t CLOSED = -1;

    void take(platform_port &other) noexcept
    {
        native_ = other.native_;
        release_slot_ = other.release_slot_;
        last_error_ = other.last_error_;
        speed_ = other.speed_;
        timeouts_ = other.timeouts_;
        source_ = other.source_;
        name_ = other.name_;
        device_ = other.device_;
        own_terminal_ = other.own_terminal_;
        trace_file_ = other.trace_file_;
        found_line_ = other.found_line_;
        line_found_ = other.line_found_;
        other.line_found_ = false;
        other.native_ = CLOSED;
        other.release_slot_ = -1;
    }

    std::intptr_t native_ = CLOSED;
    int release_slot_ = -1; // where the endings' release finds the device
    int32_t last_error_ = 0;
    uint32_t speed_ = 0; // the line's speed once set
    port_timeouts timeouts_{0, 0, 1, 0, 10};
    port_path_source source_ = port_path_source::default_path;
    std::array<char, PORT_PATH_SIZE> name_{};
    std::array<char, PORT_PATH_SIZE> device_{};
    bool own_terminal_ = false; // the open was refused: the program's own terminal
    bool trace_file_ = false;   // the open was refused: the file --trace writes to
    // Windows: the line's state (a DCB) as the open found it, put back at
    // the close. POSIX keeps it in the endings' release slots instead.
    alignas(8) std::array<unsigned char, 64> found_line_{};
    bool line_found_ = false;
};

// From now on, the program's endings that close no port themselves (exit,
// the signals that end it by default) release a port still open as
// close() does; a signal then ends the program as before. SIGPIPE is
// ignored instead, so that output nobody reads any more does not cut a
// dialogue short. A signal ignored or handled at start-up is left so.
void platform_release_at_endings();

#ifndef _WIN32
// The hint that follows the system's text for `error` on the port `name`
// standing for the device `path`: what to do about it, one line.
void port_error_hint(int error, const char *name, const char *path, port_path_source source, char *buffer, size_t size);

// The reason, with its hint, why the port `name` standing for `path` was
// refused: it is the terminal the program runs on. One line.
void own_terminal_text(const char *name, const char *path, port_path_source source, char *buffer, size_t size);

// The same for a port that is the file the trace writes to.
void trace_file_text(const char *name, const char *path, port_path_source source, char *buffer, size_t size);
#endif

// Ends the process abnormally, without leaving a core file or a crash
// report behind: the operator has been told what happened.
[[noreturn]] void platform_abort();

// Sleeps for the given milliseconds.
void platform_sleep_ms(uint32_t ms);
