// A listener on 127.0.0.1 whose backlog is full: a connection to it
// neither completes nor is refused, as at an address whose host does not
// answer (broken IPv6 beside a working IPv4 address, say).
//
//   silent_listener silent;
//   ASSERT_TRUE(silent.ready());
//   ... connect to 127.0.0.1:silent.port(): it waits ...
#pragma once

#include <cstdint>

class silent_listener {
  public:
    silent_listener();
    ~silent_listener();
    silent_listener(const silent_listener &) = delete;
    silent_listener &operator=(const silent_listener &) = delete;

    bool ready() const { return filler_ >= 0; }
    uint16_t port() const { return port_; }

  private:
    int fd_ = -1;
    int filler_ = -1; // the one connection the backlog holds
    uint16_t port_ = 0;
};
