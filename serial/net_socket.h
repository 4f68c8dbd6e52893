// A TCP connection to a network serial server: the only file pair of the
// network port with system calls (net_socket_posix.cpp with BSD sockets,
// net_socket_win32.cpp with Winsock). Every wait is bounded but the
// system's resolver's, which keeps its own time-outs (resolv.conf's, a
// few seconds a server): a name that cannot be looked up may take that
// long before the connect's own bound starts.
//
//   net_socket s;
//   s.connect(host, service, ms, err)   the first address that answers
//   s.send(bytes, n, ms, err)           all of them, or a failure
//   s.wait_readable(ms, err)            ready, quiet (the time ran out), failed
//   s.receive(buffer, n, err)           bytes, 0 when the peer has closed
//   s.close(), or drop it
//   net_error_text(err, buffer, size)   one line about a failure
#pragma once

#include <cstddef>
#include <cstdint>

struct net_error {
    enum class kind : uint8_t {
        none,
        resolve, // the host's name could not be resolved (code: the resolver's)
        system,  // a system call failed (code: errno, or the Winsock error)
        timeout, // no answer within the bound
        closed,  // the peer closed the connection
    };
    kind what = kind::none;
    int code = 0;
};

enum class net_wait : uint8_t {
    ready,
    quiet,
    failed
};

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

    // Connects to the first of the host's addresses that takes the
    // connection, each within what is left of timeout_ms; without Nagle's
    // delay (a packet of the device protocol goes out at once).
    bool connect(const char *host, const char *service, int32_t timeout_ms, net_error &error);
    void close();
    // Closes after the peer has: sends the end of the stream, drops what
    // still comes until the peer closes its side, within timeout_ms. A
    // server that serves one client at a time is then ready for the next.
    void finish(int32_t timeout_ms);
    bool is_open() const { return native_ != CLOSED; }

    // Sends all count bytes within timeout_ms. A peer that has gone is a
    // failure, never a signal.
    bool send(const uint8_t *bytes, size_t count, int32_t timeout_ms, net_error &error);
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
