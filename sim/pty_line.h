// The emulator's own pseudo-terminal: the device plays the master side in
// packet mode, the host opens the slave.
//
//   open()                         the pair, the slave's path in name()
#pragma once

#include "sim/line.h"
#include "sim/pacing_queue.h"

#include <array>
#include <climits>

class pty_line final : public sim_line {
  public:
    pty_line() = default;
    ~pty_line() override;

    // Opens the pair. The master runs in packet mode; a slave descriptor
    // of its own stays open for the whole run so that the host's close and
    // reopen never hang the line up. The slave starts raw, so nothing the
    // device sends is echoed back to it. False after a message on stderr.
    bool open();

    int fd() const override { return master_; }
    const char *name() const override { return path_.data(); }
    line_input read(unsigned char *buffer, size_t room) override;
    ssize_t write(const unsigned char *bytes, size_t count) override;
    // The speed the host has set on the slave; the last one read when it
    // cannot be read now.
    uint32_t speed() override;
    bool sees_reopen() const override { return true; }
    // The host sets this line's speed.
    bool switch_speed(uint32_t, line_waits &) override { return false; }
    void release() override {}

  private:
    int master_ = -1;
    int slave_ = -1;
    std::array<char, PATH_MAX> path_{};
    uint32_t speed_ = 0;
    // A read of the master: the status byte, then the data.
    std::array<unsigned char, LINK_BUFFER + 1> packet_{};
};
