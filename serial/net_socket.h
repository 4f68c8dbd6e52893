// A TCP connection to a network serial server: the only file pair of the
// network port with system calls (net_socket_posix.cpp with BSD sockets,
// net_socket_win32.cpp with Winsock), and the bounded name lookup above
// them (net_lookup.cpp). Every wait ends at its deadline, whatever keeps
// arriving: a server that sends without pause never holds a wait open.
//
//   net_socket s;
//   s.connect(host, service, ms, err)   the name looked up and connected,
//                                       all within ms
//   s.connect(addresses, deadline, err) the addresses, staggered
//   s.send(bytes, n, ms, err)           all of them, or a failure
//   s.wait_readable(ms, err)            ready, quiet (the time ran out), failed
//   s.receive(buffer, n, err)           bytes, 0 when the peer has closed
//   s.close(), or drop it
//   net_lookup(host, service, deadline, found, err)   the addresses of a name
//   net_error_text(err, buffer, size)   one line about a failure
#pragma once

#include "common/deadline.h"

#include <array>
#include <cstddef>
#include <cstdint>

struct net_error {
    enum class kind : uint8_t {
        none,
        resolve,        // the host's name could not be resolved (code: the resolver's)
        system,         // a system call failed (code: errno, or the Winsock error)
        timeout,        // no answer within the bound
        closed,         // the peer closed the connection (or reset it)
        lookup_timeout, // the name's lookup did not end within the bound
    };
    kind what = kind::none;
    int code = 0;
};

enum class net_wait : uint8_t {
    ready,
    quiet,
    failed
};

// One address a name stands for: the system's own socket address, held
// as bytes so that no system header reaches the layers above.
struct net_address {
    std::array<uint8_t, 128> bytes{};
    uint32_t size = 0;
    int32_t family = 0;
};

// The addresses of a name in the resolver's order (its first
// NET_ADDRESS_LIMIT: a name with more is rare, and each is given a
// quarter second of the connection's time).
inline constexpr size_t NET_ADDRESS_LIMIT = 16;
struct net_addresses {
    std::array<net_address, NET_ADDRESS_LIMIT> list{};
    size_t count = 0;
};

// A resolver: the addresses of host (and the port, service) into found,
// or the failure. numeric_only: only a literal address, never a lookup.
using net_resolver = net_error (*)(const char *host, const char *service, bool numeric_only, net_addresses &found);

// The system's resolver (getaddrinfo), which keeps its own time-outs
// (resolv.conf's, a few seconds a name server): a seam that tests replace.
net_error net_system_resolver(const char *host, const char *service, bool numeric_only, net_addresses &found);

// The addresses of host by the deadline. A literal address is taken at
// once; a name is looked up in a thread of its own, which the wait leaves
// behind when the deadline passes (kind lookup_timeout): the thread owns
// everything it touches and ends when the resolver returns.
bool net_lookup(const char *host, const char *service, monotonic_time deadline, net_addresses &found, net_error &error,
                net_resolver resolver = net_system_resolver);

// After how long the next address of a name is tried while the ones
// before still wait (RFC 8305's connection attempt delay).
inline constexpr int32_t NET_ATTEMPT_DELAY_MS = 250;

class net_socket {
  public:
    net_socket() = default;
    net_socket(net_socket &&other) noexcept : native_(other.native_) { other.native_ = CLOSED; }
    net_socket &operator=(net_socket &&other) noexcept
    {
        if (this != &other) {
            close();
            native_ = other.native_;
            other.native_ = CLOSED;
        }
        return *this;
    }
    net_socket(const net_socket &) = delete;
    net_socket &operator=(const net_socket &) = delete;
    ~net_socket() { close(); }

    // Looks the host up and connects to it, both within timeout_ms;
    // without Nagle's delay (a packet of the device protocol goes out at
    // once).
    bool connect(const char *host, const char *service, int32_t timeout_ms, net_error &error);
    // Connects to the first of the addresses that takes the connection by
    // the deadline: each is tried in turn, the next one once the one
    // before has failed or has waited NET_ATTEMPT_DELAY_MS, the earlier
    // attempts still waiting beside it (a silent first address never
    // keeps a good second one from its turn). A failure names the last
    // one: the time-out when an attempt still waited at the deadline.
    bool connect(const net_addresses &addresses, monotonic_time deadline, net_error &error);
    void close();
    // Closes after the peer has: sends the end of the stream, drops what
    // still comes until the peer closes its side, within timeout_ms. A
    // server that serves one client at a time is then ready for the next.
    void finish(int32_t timeout_ms);
    bool is_open() const { return native_ != CLOSED; }

    // Sends all count bytes within timeout_ms. A peer that has gone is a
    // failure, never a signal.
    bool send(const uint8_t *bytes, size_t count, int32_t timeout_ms, net_error &error);
    // Waits until a byte (or the peer's close) is there, looking once even
    // when timeout_ms is 0.
    net_wait wait_readable(int32_t timeout_ms, net_error &error);
    // The bytes received (at most size); 0 when the peer has closed the
    // connection (error says so); NOTHING_WAITING when no byte is there;
    // -1 on a failure.
    static constexpr long NOTHING_WAITING = -2;
    long receive(uint8_t *buffer, size_t size, net_error &error);

  private:
    static constexpr std::intptr_t CLOSED = -1;
    std::intptr_t native_ = CLOSED;
};

// The failure's text: the resolver's or the system's words, one line.
void net_error_text(const net_error &error, char *buffer, size_t size);
