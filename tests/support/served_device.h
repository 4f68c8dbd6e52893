// The emulator as a device at the end of a paced wire, and the ways the
// utility reaches it: on the wire's other end itself, or through ser2net
// serving that end (RFC 2217 or raw TCP), on 127.0.0.1 or behind a slow
// network (a delaying relay in front of ser2net). Everything goes with
// the object: the relay, ser2net, the device and the wire, in that order.
//
//   served_device served({.way = route::rfc2217, .delay = 20ms}, {"--latency", "5"});
//   ASSERT_TRUE(served.ready()) << served.failure();
//   program_result run = run_host_joined({}, "connect 1\n...", {served.env(1)});
//   served.device.received()               every byte the device received
//
// The utility's final lines of a lost port go to its standard error:
// run_host_joined and joined_host_args run it with that joined to its
// output, as an operator sees them.
#pragma once

#include "tests/support/program_run.h"
#include "tests/support/pty_relay.h"
#include "tests/support/ser2net_server.h"
#include "tests/support/sim_runner.h"
#include "tests/support/tcp_relay.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

enum class route {
    wire,
    rfc2217,
    raw_tcp
};

struct route_setup {
    route way = route::wire;
    std::chrono::milliseconds delay{0};              // each way between the utility and ser2net; none when 0
    std::string settings = "19200n81,local,nobreak"; // ser2net's for the wire's end
    int max_connections = 1;
};

class served_device {
  public:
    explicit served_device(const route_setup &setup, const std::vector<std::string> &device_options = {});
    served_device(const served_device &) = delete;
    served_device &operator=(const served_device &) = delete;

    bool ready() const { return failure().empty(); }
    // Why it is not ready ("" when it is).
    std::string failure() const;

    // The port's name as the utility is given it: the wire's path or a
    // network name.
    std::string port_name() const;
    // The environment entry that maps COM<port> to it.
    std::pair<std::string, std::string> env(int port = 1) const
    {
        return {"BRINDLE_COM" + std::to_string(port), port_name()};
    }

    pty_relay wire{true};
    sim_device device;
    std::optional<ser2net_server> server;
    std::optional<tcp_relay> net;

  private:
    route way_;
};

// Runs the utility with the arguments and the input, standard error joined
// to the output; status -1 when it did not end normally (or was killed
// after the time-out).
program_result run_host_joined(const std::vector<std::string> &args, const std::string &input,
                               const std::vector<std::pair<std::string, std::string>> &env, int timeout_seconds = 120);

// The program and arguments that run the utility so, for live_session.
std::vector<std::string> joined_host_args(const std::vector<std::string> &args);
inline const std::string JOINED_HOST_SHELL = "/bin/sh";

// The progress line's seconds depend on how long the update took.
std::string without_seconds(const std::string &transcript);
