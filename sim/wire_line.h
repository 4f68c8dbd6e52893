// A line the emulator was given (--device): a serial device or the slave
// side of a pseudo-terminal, played as the device's own end of a wire.
// Only bytes travel on it: no packet mode, no sight of the host's opens
// and flushes, and its speed is the device's own, set by its dialogue.
//
//   open(path, speed)              locked, raw, at the device's speed
#pragma once

#include "sim/line.h"

class wire_line final : public sim_line {
  public:
    wire_line() = default;
    ~wire_line() override;

    // Opens the line for the device: locked against a second cooperating
    // opener, raw, 8 data bits, no parity, one stop bit, no flow control,
    // modem lines ignored, a break ignored, at `speed`, both queues
    // emptied, and a USB adapter's receive latency at its lowest (put
    // back by release). `path` must outlive the line. False after a
    // message on stderr.
    bool open(const char *path, uint32_t speed);

    int fd() const override { return fd_; }
    const char *name() const override { return path_; }
    line_input read(unsigned char *buffer, size_t room) override;
    ssize_t write(const unsigned char *bytes, size_t count) override;
    // The speed the device set, whatever the driver reports back for it
    // (an approximation, or another program's setting).
    uint32_t speed() override { return speed_; }
    bool sees_reopen() const override { return false; }
    bool switch_speed(uint32_t speed, line_waits &waits) override;
    void release() override;

  private:
    void ask_low_latency();

    int fd_ = -1;
    const char *path_ = "";
    uint32_t speed_ = 0;
    // When the last byte written has left the line, whatever the driver
    // says about its queue.
    monotonic_time free_{};
    // The driver's own flags as found, to put back when the device leaves.
    bool flags_changed_ = false;
    int found_flags_ = 0;
};
