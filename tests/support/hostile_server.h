// A TCP server on 127.0.0.1 that misbehaves as a network serial server
// (or whatever answers at a mistyped address) may, in a thread of the
// test: every connection it accepts is served by the same script, until
// the client goes or the object does.
//
//   hostile_server server(hostile_script::raw_flood);
//   ASSERT_TRUE(server.ready());
//   run_host_joined({"-e", "connect tcp://127.0.0.1:" + std::to_string(server.port())}, "", {});
//   server.accepted()                     connections taken so far
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

enum class hostile_script {
    // Sends "y\n" without pause from the moment it accepts, whatever
    // comes (a device that never falls quiet behind a raw port).
    raw_flood,
    // RFC 2217: agrees binary mode and the COM port option, answers the
    // first speed request, then sends NOTIFY-LINESTATE without pause and
    // answers nothing more.
    notify_flood,
    // The same, but answers every request of the COM port option (each
    // with the value asked for; a speed query with 19200), and begins its
    // notifications once it has answered the stop size, the last setting
    // of the line: what is asked later (the purge) is answered between
    // them, behind what the socket's buffers already hold.
    notify_flood_answering,
    // Answers the first bytes that come with "HTTP/1.1 400 Bad Request"
    // and closes (a device server's web page).
    answer_and_close,
    // RFC 2217 without binary mode: WONT and DONT TRANSMIT-BINARY, DO
    // COM-PORT-OPTION.
    refuse_binary,
    // Accepts and resets the connection at once.
    reset_at_once,
};

class hostile_server {
  public:
    explicit hostile_server(hostile_script script);
    ~hostile_server();
    hostile_server(const hostile_server &) = delete;
    hostile_server &operator=(const hostile_server &) = delete;

    bool ready() const { return server_.joinable(); }
    uint16_t port() const { return port_; }
    int accepted() const { return accepted_; }

  private:
    struct client;
    void run();
    // The script's part: at the accept, on what the client sends, and
    // whenever the socket takes more.
    void welcome(client &c) const;
    void hear(client &c) const;
    void speak(client &c) const;

    hostile_script script_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::atomic<int> accepted_{0};
    std::thread server_;
};
