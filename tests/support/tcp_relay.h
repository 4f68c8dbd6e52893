// A slow network between a client and a server: a TCP relay listening on
// 127.0.0.1, in a thread of the test, that passes each connection on to a
// target port there. Every chunk read from either side is written to the
// other `delay` later (a chunk read at t is written at t + delay, in order),
// and a side's close follows its last chunk the same way; the target sees
// a connection `delay` after the client made it, so a new connection
// never overtakes an earlier one's close, as on a network. It can also drop
// its connections as a lost network does, and turn new ones away.
//
//   tcp_relay net(server.port(), 40ms);
//   run_brindlehost("connect rfc2217://127.0.0.1:" + std::to_string(net.port()) + "\n...", {});
//
//   net.cut()                             every connection's two sides closed at once,
//   net.cut(tcp_relay::cut_kind::reset)   or reset; what was still on its way is lost
//   net.admit(tcp_relay::admission::refuse)   connecting is refused (nothing listens)
//   net.admit(tcp_relay::admission::close)    accepted, then closed at once
//   net.admit(tcp_relay::admission::relay)    relayed (the default)
//   net.accepted(), net.open_connections()
//
// The calls that change it return once the relay has done what they ask.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class tcp_relay {
  public:
    enum class admission {
        relay,
        refuse,
        close
    };
    enum class cut_kind {
        close,
        reset
    };

    tcp_relay(uint16_t target_port, std::chrono::milliseconds delay);
    ~tcp_relay();
    tcp_relay(const tcp_relay &) = delete;
    tcp_relay &operator=(const tcp_relay &) = delete;

    bool ready() const { return relay_.joinable(); }
    uint16_t port() const { return port_; }

    void cut(cut_kind how = cut_kind::close);
    // false when it could not listen again on its port.
    bool admit(admission how);

    // Connections accepted so far, however admitted.
    int accepted() const { return accepted_; }
    // Relayed connections of which a side is still open.
    int open_connections() const { return open_; }

  private:
    enum class action {
        cut_close,
        cut_reset,
        admit_relay,
        admit_refuse,
        admit_close,
        stop
    };
    struct link;

    bool listen_on_port();
    void ask(action what);
    void run();
    void take_connection();
    void carry_out(action what, std::vector<link> &links);

    uint16_t target_port_;
    std::chrono::milliseconds delay_;
    uint16_t port_ = 0;
    int listener_ = -1; // owned by the thread once it runs
    int wake_ = -1;
    admission admission_ = admission::relay;
    bool listening_ok_ = true;

    std::mutex lock_;
    std::condition_variable done_;
    std::vector<action> asked_;
    uint64_t asked_count_ = 0;
    uint64_t done_count_ = 0;

    std::atomic<int> accepted_{0};
    std::atomic<int> open_{0};
    std::thread relay_;
};
