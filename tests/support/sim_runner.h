// A brindlesim device on a fresh pseudo-terminal, for device tests.
//
//   sim_device device({"--version", "2.9"});     // starts it, waits for its line
//   auto run = run_brindlehost("connect 1\nexit\n", {device.env(1)});
//   EXPECT_EQ(device.received(), "\x03\nversion\n"); // stops it first
//
// Every byte the device received from the host is recorded (brindlesim's
// --record); received() stops the device, which first takes up whatever
// the host had sent, so the record is complete.
#pragma once

#include <csignal>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

class sim_device {
  public:
    // Starts brindlesim with the options (see brindlesim --help) and waits
    // until it has printed its slave path. started() tells whether it did.
    explicit sim_device(const std::vector<std::string> &options = {});
    ~sim_device();
    sim_device(const sim_device &) = delete;
    sim_device &operator=(const sim_device &) = delete;

    bool started() const { return !slave_.empty(); }
    const std::string &slave_path() const { return slave_; }

    // The environment entry that maps COM<port> to this device.
    std::pair<std::string, std::string> env(int port = 1) const;

    // Stops the device (if running) and returns every byte it received.
    std::string received();

    // What it has recorded so far, without stopping it.
    std::string received_so_far() const;

    // Stops the device with the signal (it is killed if still there ten
    // seconds on); returns its exit status (-1 if killed or not run).
    int stop(int signal = SIGTERM);

  private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::string slave_;
    std::string record_path_;
};
