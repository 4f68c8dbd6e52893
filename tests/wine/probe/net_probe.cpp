// The Windows build's network socket below the port, for the Wine tests:
// what tests/network/net_socket_test.cpp asks of the POSIX one, asked of
// Winsock. One line on standard output for the test to read.
//
//   net_probe connect PORT...   the ports on 127.0.0.1 as one name's addresses,
//                               tried within 2 s: "connected MS" (and a "v"
//                               sent on the connection) or "failed KIND CODE
//                               MS"
//   net_probe stalled-lookup    a lookup whose resolver answers only after
//                               3 s, given 500 ms: "lookup_timeout MS", and
//                               once the resolver has answered, "untouched"
//                               when the caller's memory is as it was
//   net_probe stalled-lookup leave   the same, but the program ends at once,
//                               the lookup still under way
#include "serial/net_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

using namespace std::chrono_literals;

long elapsed_ms(monotonic_time since)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(monotonic_clock::now() - since).count());
}

const char *kind_name(net_error::kind kind)
{
    switch (kind) {
    case net_error::kind::none: return "none";
    case net_error::kind::resolve: return "resolve";
    case net_error::kind::system: return "system";
    case net_error::kind::timeout: return "timeout";
    case net_error::kind::closed: return "closed";
    case net_error::kind::lookup_timeout: return "lookup_timeout";
    }
    return "unknown";
}

int probe_connect(int count, char **ports)
{
    net_addresses name;
    for (int i = 0; i < count && name.count < name.list.size(); ++i) {
        net_addresses one;
        if (net_system_resolver("127.0.0.1", ports[i], true, one).what != net_error::kind::none || one.count != 1)
            return 2;
        name.list[name.count++] = one.list[0];
    }
    net_socket socket;
    net_error error{};
    const monotonic_time start = monotonic_clock::now();
    if (socket.connect(name, start + 2s, error)) {
        // The byte tells the test which listener took the connection.
        const uint8_t byte = 'v';
        socket.send(&byte, 1, 1000, error);
        std::printf("connected %ld\n", elapsed_ms(start));
    } else {
        std::printf("failed %s %d %ld\n", kind_name(error.what), error.code, elapsed_ms(start));
    }
    return 0;
}

net_error late_resolver(const char *, const char *, bool numeric_only, net_addresses &found)
{
    if (numeric_only)
        return {net_error::kind::resolve, WSAHOST_NOT_FOUND};
    std::this_thread::sleep_for(3s);
    found.count = 1;
    return {};
}

int probe_stalled_lookup(bool leave)
{
    net_addresses found;
    found.count = 7;
    net_error error{};
    const monotonic_time start = monotonic_clock::now();
    const bool ok = net_lookup("site.example", "2000", start + 500ms, found, error, late_resolver);
    std::printf("%s %ld\n", ok ? "found" : kind_name(error.what), elapsed_ms(start));
    std::fflush(stdout);
    if (leave)
        return 0;
    found.count = 7;
    std::this_thread::sleep_for(4s);
    std::printf("%s\n", found.count == 7 ? "untouched" : "overwritten");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "connect") == 0)
        return probe_connect(argc - 2, argv + 2);
    if (argc >= 2 && std::strcmp(argv[1], "stalled-lookup") == 0)
        return probe_stalled_lookup(argc == 3 && std::strcmp(argv[2], "leave") == 0);
    std::fprintf(stderr, "usage: net_probe connect PORT... | net_probe stalled-lookup [leave]\n");
    return 2;
}
