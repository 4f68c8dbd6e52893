// A port on a network serial server: RFC 2217 (Telnet with the COM port
// control option: the server sets its line as this program asks) or a raw
// TCP stream (the server's line keeps the speed its server set). A
// port_transport behind serial_port, beside the local tty.
//
// Writes are paced at the line's speed: a write returns when its bytes
// would have left the remote line (count x 10 bits from the later of the
// write and the end of the previous one), so the dialogues' reply windows
// start where they start on a local port; the network's own delay comes
// on top. A speed change keeps the connection (a server that takes one
// client may refuse a fast reconnect, and the device behind it never sees
// one).
#pragma once

#include "common/deadline.h"
#include "serial/net_socket.h"
#include "serial/port_transport.h"
#include "serial/telnet_codec.h"

#include <array>
#include <cstdint>

// How long the connect may take, how long the server may take to answer
// a setting or a purge, and a write to reach the network, in milliseconds.
inline constexpr int32_t NETWORK_CONNECT_MS = 5000;
inline constexpr int32_t NETWORK_ANSWER_MS = 3000;
inline constexpr int32_t NETWORK_SEND_MS = 5000;
// A server that serves one client at a time may still be letting the
// last one go: a connection it closes while it is being opened is tried
// again within this time. A close waits at most this long for the server
// to close its side.
inline constexpr int32_t NETWORK_BUSY_MS = 1500;
inline constexpr int32_t NETWORK_BUSY_RETRY_MS = 100;
inline constexpr int32_t NETWORK_CLOSE_MS = 1000;
// How long a new connection's server is given to speak first.
inline constexpr int32_t NETWORK_FIRST_WORD_MS = 200;
// The most a purge drops of what has arrived: a server that sends without
// pause never holds it (at 19200 bit/s, half a minute of the line).
inline constexpr size_t NETWORK_PURGE_LIMIT = 64 * 1024;
// How long a server's line may take to reach a speed it has confirmed
// (ser2net's answer was seen up to ~35 ms ahead of its tty).
inline constexpr int32_t NETWORK_SPEED_SETTLE_MS = 50;

// What went wrong beyond the socket's own errors.
enum class network_failure : uint8_t {
    none,
    malformed,       // the name has not the form SCHEME://HOST:PORT
    socket,          // the socket's error says it
    no_com_port,     // the server does not take the COM port control option
    no_binary,       // the server refuses binary mode (Telnet's TRANSMIT-BINARY)
    no_answer,       // the server did not answer a setting within its bound
    setting_refused, // the server set other values than asked
    speaks_telnet,   // a raw port's server opened with a Telnet negotiation
};

class network_port final : public port_transport {
  public:
    network_port() = default;
    network_port(network_port &&) noexcept = default;
    network_port &operator=(network_port &&) noexcept = default;
    network_port(const network_port &) = delete;
    network_port &operator=(const network_port &) = delete;
    ~network_port() override = default;

    bool open(const port_target &target) override;
    void close() override;
    bool is_open() const override { return socket_.is_open(); }
    const char *device() const override { return target_.device.data(); }

    int32_t set_line(const char *name, int32_t speed, port_fault &fault) override;
    bool sets_line_speed() const override { return target_.kind == port_kind::rfc2217; }
    bool keeps_open_across_speeds() const override { return true; }
    bool still_opening() const override { return opening_; }
    void confirm_open() override;

    bool set_timeouts(const port_timeouts &timeouts) override;
    bool write(const void *buffer, int32_t count, int32_t *written) override;
    bool read(void *buffer, int32_t size, int32_t *received) override;
    void purge() override;

    int32_t last_error() const override { return error_.code; }
    void error_text(char *buffer, size_t size) const override;

    // What the server has confirmed and told (RFC 2217).
    const com_port_state &server_state() const { return decoder_.state(); }

  private:
    bool fail(network_failure failure);
    bool fail(const net_error &error);
    bool send_raw(const uint8_t *bytes, size_t count);
    bool send_raw(const uint8_t *bytes, size_t count, monotonic_time deadline);
    bool send_request(const telnet_request &request, size_t count);
    // Takes in what the socket holds, waiting until the deadline for the
    // first byte (looking once when it has passed): false on a failure.
    bool take_in(monotonic_time deadline, bool *quiet);
    bool decode_taken();
    // Moves decoded data to out; returns the count.
    size_t deliver(uint8_t *out, size_t room);
    bool await_answer(uint32_t before, size_t code, monotonic_time deadline);
    void purge_server_input();
    bool set_aside_what_comes(monotonic_time deadline, bool *quiet);
    bool connect_once();
    bool hear_first_word();
    bool negotiate();
    void note_said(const uint8_t *bytes, size_t count);

    port_target target_{};
    net_socket socket_;
    telnet_decoder decoder_;
    net_error error_{};
    network_failure failure_ = network_failure::none;
    port_timeouts timeouts_{0, 0, 1, 0, 10};
    uint32_t speed_ = 0;
    // Until the dialogue confirms the open, a connection the server closes
    // is an open that failed, with the server's words.
    bool opening_ = false;
    bool written_ = false;      // a write since the connection was made
    bool heard_telnet_ = false; // a raw port's server opened with Telnet
    monotonic_time paced_until_{};
    // Bytes received and not yet decoded; data decoded and not yet read.
    std::array<uint8_t, 512> raw_{};
    size_t raw_at_ = 0;
    size_t raw_end_ = 0;
    std::array<uint8_t, 512> data_{};
    size_t data_at_ = 0;
    size_t data_end_ = 0;
    // What a server said before it closed a connection it would not
    // serve ("Port already in use"), for the message.
    std::array<char, 96> said_{};
    size_t said_size_ = 0;
    // The answer that a setting did not get, or got wrong.
    std::array<char, 192> refusal_{};
};
