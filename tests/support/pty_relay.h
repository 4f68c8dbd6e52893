// Two pseudo-terminals joined as by a null-modem cable: bytes the program
// on one slave sends reach the program on the other, copied between the
// masters by a thread. Like a wire it carries bytes alone, nothing of the
// speed either side set; paced, each byte takes its 10 bit times at the
// speed its sender set, one after the other as on a line.
//
//   pty_relay wire(true);
//   sim_device device({"--device", wire.device_path()});
//   run_brindlehost("connect 1\n...", {{"BRINDLE_COM1", wire.host_path()}});
//
// Both slaves are also held open here, so each side may close and reopen
// its end as a program does with a port, without the other noticing.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

class pty_relay {
  public:
    explicit pty_relay(bool paced = false);
    ~pty_relay();
    pty_relay(const pty_relay &) = delete;
    pty_relay &operator=(const pty_relay &) = delete;

    bool ready() const { return relay_.joinable(); }
    const std::string &host_path() const { return ends_[0].path; }
    const std::string &device_path() const { return ends_[1].path; }

    // The speed each side's program has set on its end (0 when unknown).
    uint32_t host_speed() const { return speed_of(ends_[0]); }
    uint32_t device_speed() const { return speed_of(ends_[1]); }

  private:
    struct end {
        int master = -1;
        int slave = -1;
        std::string path;
    };
    static uint32_t speed_of(const end &side);
    void run();

    end ends_[2];
    bool paced_;
    std::atomic<bool> stopping_{false};
    std::thread relay_;
};
