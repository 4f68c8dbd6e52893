/*
 * Runs the emulator on one end of a pty_relay and, for a network route, ser2net on the other end,
 * optionally behind a delaying relay. The constructor builds these in that order and stops at the
 * first one that fails. failure() then names that first failure, and port_name() gives what the
 * host should open. The free functions run brindlehost with its standard error joined to its
 * output, and blank the second counts in transcripts.
 */
#include "tests/support/served_device.h"

#include <regex>

namespace {

std::vector<std::string> on_the_wire(const std::string &device_path, const std::vector<std::string> &options)
{
    std::vector<std::string> all{"--device", device_path};
    all.insert(all.end(), options.begin(), options.end());
    return all;
}

} // namespace

// The emulator is handed wire.device_path() in the initializer list, so wire must be constructed
// before device. ser2net is started only for a network route whose wire and emulator are up, and
// the delaying relay only when ser2net started and the delay is above zero.
served_device::served_device(const route_setup &setup, const std::vector<std::string> &device_options)
        : device(on_the_wire(wire.device_path(), device_options)), way_(setup.way)
{
    if (way_ == route::wire || !wire.ready() || !device.started())
        return;
    server.emplace(
        ser2net_setup{.device = wire.host_path(),
                      .accepter = way_ == route::raw_tcp ? ser2net_accepter::raw_tcp : ser2net_accepter::rfc2217,
                      .settings = setup.settings,
                      .max_connections = setup.max_connections});
    if (server->started() && setup.delay.count() > 0)
        net.emplace(server->port(), setup.delay);
}

// Checks each part in the order the constructor builds it, so the first failing step is the one
// reported; empty means the route is usable.
std::string served_device::failure() const
{
    if (!wire.ready())
        return "the wire could not be made";
    if (!device.started())
        return "the emulator did not start on " + wire.device_path();
    if (way_ == route::wire)
        return "";
    if (!server || !server->started())
        return server ? server->failure() : "ser2net was not started";
    if (net && !net->ready())
        return "the delaying relay could not listen";
    return "";
}

std::string served_device::port_name() const
{
    if (way_ == route::wire || !server)
        return wire.host_path();
    // With a delaying relay in place the host connects through its port rather than ser2net's.
    const uint16_t port = net ? net->port() : server->port();
    return std::string(way_ == route::raw_tcp ? "tcp" : "rfc2217") + "://127.0.0.1:" + std::to_string(port);
}

std::vector<std::string> joined_host_args(const std::vector<std::string> &args)
{
    // sh -c takes BRINDLEHOST_PATH as $0 and the args as $@, so exec replaces the shell with
    // brindlehost, whose standard error is joined to the captured output.
    std::vector<std::string> all{"-c", "exec \"$0\" \"$@\" 2>&1", BRINDLEHOST_PATH};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

program_result run_host_joined(const std::vector<std::string> &args, const std::string &input,
                               const std::vector<std::pair<std::string, std::string>> &env, int timeout_seconds)
{
    return run_program(JOINED_HOST_SHELL, joined_host_args(args), input, env, timeout_seconds);
}

std::string without_seconds(const std::string &transcript)
{
    // For example "\r 12s TTC  3s" becomes "\rNs TTC Ns", so transcripts compare whatever the
    // timing.
    static const std::regex seconds("\r *[0-9]+s TTC *[0-9]+s");
    return std::regex_replace(transcript, seconds, "\rNs TTC Ns");
}
