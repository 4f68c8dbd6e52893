// The test's own ends of TCP connections on 127.0.0.1: a client that
// talks to a server byte by byte, and a listener that takes a connection
// as a server would.
//
//   tcp_end client = tcp_end::connect_to(port);   // connected() tells
//   client.send("\xff\xfb\x2c");
//   client.read_bytes(7, 2000)                   // until 7 bytes came, or the time is up
//   client.read_some(2000)                       // what one read takes once something came
//   client.read_until_quiet(2000, 200)           // until 200 ms of silence
//   client.await_end(2000)                       // how the peer ended the connection
//
//   tcp_listener server;                         // server.port()
//   tcp_end accepted = server.accept_one(2000);
#pragma once

#include <cstdint>
#include <string>

class tcp_end {
  public:
    // How the other side ended the connection, as a read sees it.
    enum class ending { none, closed, reset };

    static tcp_end connect_to(uint16_t port);
    explicit tcp_end(int fd = -1) : fd_(fd) {}
    ~tcp_end();
    tcp_end(tcp_end &&other) noexcept;
    tcp_end &operator=(tcp_end &&other) noexcept;
    tcp_end(const tcp_end &) = delete;
    tcp_end &operator=(const tcp_end &) = delete;

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    bool send(const std::string &bytes);
    std::string read_bytes(size_t count, int timeout_ms);
    std::string read_some(int timeout_ms);
    std::string read_until_quiet(int first_ms, int quiet_ms);
    // Reads until the other side ends the connection or the time is up
    // (none); what came before the end is appended to `before`.
    ending await_end(int timeout_ms, std::string *before = nullptr);
    void close_now();

  private:
    // One read within the wait: > 0 bytes appended, 0 the end, -1 nothing
    // or an error (the error's ending in last_end_).
    int read_once(int wait_ms, std::string &into);

    int fd_ = -1;
    ending last_end_ = ending::none;
};

class tcp_listener {
  public:
    tcp_listener();
    ~tcp_listener();
    tcp_listener(const tcp_listener &) = delete;
    tcp_listener &operator=(const tcp_listener &) = delete;

    uint16_t port() const { return port_; }
    // The next connection, or one not connected() after the time-out.
    tcp_end accept_one(int timeout_ms);

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};
