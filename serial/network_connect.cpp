// The network port's connection: the open (tried again while a busy
// server lets its last client go), the first words a server says, and
// the close that ends the connection in turn with the server.
#include "serial/network_port.h"

#include "common/wire_trace.h"

#include <array>
#include <chrono>
#include <thread>

bool network_port::fail(network_failure failure)
{
    failure_ = failure;
    if (error_.what == net_error::kind::none)
        error_.code = -1;
    return false;
}

bool network_port::fail(const net_error &error)
{
    error_ = error;
    if (error_.code == 0)
        error_.code = -1;
    failure_ = network_failure::socket;
    return false;
}

bool network_port::open(const port_target &target)
{
    close();
    target_ = target;
    // The rest of the connection's state is connect_once's to reset.
    error_ = {};
    failure_ = network_failure::none;
    refusal_[0] = '\0';
    speed_ = 0;
    paced_until_ = {};
    if (target.malformed || target.host[0] == '\0')
        return fail(network_failure::malformed);
    const monotonic_time busy_until = deadline_after_ms(NETWORK_BUSY_MS);
    for (;;) {
        if (connect_once())
            return true;
        // Closed by the server while it was being opened: it may still be
        // letting the last client go (this program's own, a moment ago).
        if (error_.what != net_error::kind::closed || milliseconds_until(busy_until) < NETWORK_BUSY_RETRY_MS)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(NETWORK_BUSY_RETRY_MS));
    }
}

// One connection, and for RFC 2217 its negotiation: false, closed, on a
// failure.
bool network_port::connect_once()
{
    error_ = {};
    failure_ = network_failure::none;
    decoder_ = telnet_decoder{};
    raw_at_ = raw_end_ = data_at_ = data_end_ = 0;
    said_size_ = 0;
    said_[0] = '\0';
    net_error error{};
    if (!socket_.connect(target_.host.data(), target_.service.data(), NETWORK_CONNECT_MS, error))
        return fail(error);
    opening_ = true;
    written_ = false;
    heard_telnet_ = false;
    trace_event("connected to %s:%s (%s)", target_.host.data(), target_.service.data(),
                target_.kind == port_kind::rfc2217 ? "RFC 2217" : "raw TCP");
    if (target_.kind == port_kind::raw_tcp && !hear_first_word())
        return false;
    if (target_.kind == port_kind::rfc2217 && !negotiate()) {
        std::array<char, 512> reason{};
        error_text(reason.data(), reason.size());
        trace_event("negotiation with %s:%s failed: %s", target_.host.data(), target_.service.data(), reason.data());
        socket_.close();
        return false;
    }
    return true;
}

void network_port::close()
{
    // A connection that still works is ended in turn with the server, so
    // that a server serving one client takes the next at once.
    if (socket_.is_open() && failure_ == network_failure::none)
        socket_.finish(NETWORK_CLOSE_MS);
    socket_.close();
    opening_ = false;
}

void network_port::confirm_open()
{
    // What came before is no server's word.
    opening_ = false;
    said_size_ = 0;
    said_[0] = '\0';
}

// A raw server that will not serve this client (it serves another, its
// device cannot be opened) says so at once and closes: heard here, that
// is a failed open (and a busy server is tried again). What a serving
// server passes on meanwhile is what the device sent before anybody
// asked: dropped, as the open's purge would drop it. A server still
// sending when the time is up is passing a device's bytes on: the open
// stands, and the dialogue's own drain deals with them.
bool network_port::hear_first_word()
{
    bool quiet = false;
    const monotonic_time deadline = deadline_after_ms(NETWORK_FIRST_WORD_MS);
    do {
        if (!set_aside_what_comes(deadline, &quiet)) {
            socket_.close();
            return false;
        }
    } while (!quiet && !deadline_passed(deadline));
    if (heard_telnet_) {
        socket_.close();
        return fail(network_failure::speaks_telnet);
    }
    return true;
}
