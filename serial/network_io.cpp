// The network port's bytes: what goes to the socket (escaped for Telnet
// on an RFC 2217 port, paced at the line's speed) and what comes from it
// (decoded, NUL bytes dropped), as a local port's reads and writes go.
#include "serial/network_port.h"

#include "common/line_time.h"
#include "common/wire_trace.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <thread>

bool network_port::send_raw(const uint8_t *bytes, size_t count, monotonic_time deadline)
{
    net_error error{};
    return socket_.send(bytes, count, milliseconds_until(deadline), error) || fail(error);
}

bool network_port::send_raw(const uint8_t *bytes, size_t count)
{
    return send_raw(bytes, count, deadline_after_ms(NETWORK_SEND_MS));
}

bool network_port::send_request(const telnet_request &request, size_t count)
{
    return send_raw(request.data(), count);
}

bool network_port::take_in(monotonic_time deadline, bool *quiet)
{
    *quiet = false;
    if (raw_at_ < raw_end_)
        return true;
    for (;;) {
        net_error error{};
        const net_wait wait = socket_.wait_readable(milliseconds_until(deadline), error);
        if (wait == net_wait::failed)
            return fail(error);
        if (wait == net_wait::quiet) {
            *quiet = true;
            return true;
        }
        const long n = socket_.receive(raw_.data(), raw_.size(), error);
        if (n > 0) {
            raw_at_ = 0;
            raw_end_ = static_cast<size_t>(n);
            return true;
        }
        if (n != net_socket::NOTHING_WAITING)
            return fail(error);
    }
}

// Decodes what was taken in into the data not yet read, and sends the
// refusals the server is owed.
bool network_port::decode_taken()
{
    if (data_at_ == data_end_)
        data_at_ = data_end_ = 0;
    if (target_.kind != port_kind::rfc2217) {
        // A raw stream is the device's bytes and nothing else; but a
        // server that opens with a Telnet negotiation (IAC and WILL, WONT,
        // DO or DONT) would double every 0xFF of the device's: it wants
        // rfc2217://.
        if (opening_ && !written_ && raw_end_ - raw_at_ >= 2 && raw_[raw_at_] == telnet::IAC &&
            raw_[raw_at_ + 1] >= telnet::WILL)
            heard_telnet_ = true;
        const size_t moved = std::min(raw_end_ - raw_at_, data_.size() - data_end_);
        std::memcpy(data_.data() + data_end_, raw_.data() + raw_at_, moved);
        data_end_ += moved;
        raw_at_ += moved;
        return true;
    }
    size_t used = 0;
    const uint32_t notified = decoder_.state().notifications;
    data_end_ += decoder_.decode(raw_.data() + raw_at_, raw_end_ - raw_at_, data_.data() + data_end_,
                                 data_.size() - data_end_, &used);
    raw_at_ += used;
    if (decoder_.state().notifications != notified)
        trace_event("the server notified: line state 0x%02x, modem state 0x%02x", decoder_.state().linestate,
                    decoder_.state().modemstate);
    std::array<uint8_t, 64> reply{};
    const size_t owed = decoder_.take_reply(reply.data(), reply.size());
    return owed == 0 || send_raw(reply.data(), owed);
}

size_t network_port::deliver(uint8_t *out, size_t room)
{
    size_t moved = 0;
    while (data_at_ < data_end_ && moved < room) {
        const uint8_t byte = data_[data_at_++];
        // NUL bytes are dropped, as a local port's driver is asked to.
        if (byte != 0)
            out[moved++] = byte;
    }
    return moved;
}

// Data that comes while the port is being set up is not the device's
// answer to anything this program said: it is kept only as text, for the
// message when the server closes the connection (it may say why).
void network_port::note_said(const uint8_t *bytes, size_t count)
{
    if (!opening_)
        return;
    for (size_t i = 0; i < count && said_size_ + 1 < said_.size(); ++i) {
        const uint8_t byte = bytes[i];
        if (byte == '\r' || byte == '\n') {
            if (said_size_ > 0 && said_[said_size_ - 1] != ' ')
                said_[said_size_++] = ' ';
            continue;
        }
        if (byte >= 0x20 && byte < 0x7F)
            said_[said_size_++] = static_cast<char>(byte);
    }
    while (said_size_ > 0 && said_[said_size_ - 1] == ' ')
        --said_size_;
    said_[said_size_] = '\0';
}

// Takes in what comes by the deadline, or learns that nothing did
// (*quiet), and sets its data aside: nothing has been asked that it could
// answer. false on a failure.
bool network_port::set_aside_what_comes(monotonic_time deadline, bool *quiet)
{
    if (!take_in(deadline, quiet))
        return false;
    if (*quiet)
        return true;
    if (!decode_taken())
        return false;
    note_said(data_.data() + data_at_, data_end_ - data_at_);
    data_at_ = data_end_;
    return true;
}

bool network_port::set_timeouts(const port_timeouts &timeouts)
{
    timeouts_ = timeouts;
    return true;
}

bool network_port::write(const void *buffer, int32_t count, int32_t *written)
{
    const auto *bytes = static_cast<const uint8_t *>(buffer);
    const monotonic_time start = monotonic_clock::now();
    const monotonic_time deadline = start + std::chrono::milliseconds(NETWORK_SEND_MS);
    written_ = true;
    *written = 0;
    size_t done = 0;
    std::array<uint8_t, 512> escaped{};
    while (done < static_cast<size_t>(count)) {
        size_t taken = 0;
        const size_t left = static_cast<size_t>(count) - done;
        size_t n = 0;
        if (target_.kind == port_kind::rfc2217) {
            n = telnet_escape(bytes + done, left, escaped.data(), escaped.size(), &taken);
        } else {
            n = std::min(left, escaped.size());
            std::memcpy(escaped.data(), bytes + done, n);
            taken = n;
        }
        if (!send_raw(escaped.data(), n, deadline))
            return false;
        done += taken;
        *written = static_cast<int32_t>(done);
    }
    // The bytes leave the server's line one after another at its speed:
    // the write ends when the last of them would have left it.
    paced_until_ = std::max(start, paced_until_) + wire_time(static_cast<uint64_t>(count), speed_);
    std::this_thread::sleep_until(paced_until_);
    return true;
}

bool network_port::read(void *buffer, int32_t size, int32_t *received)
{
    auto *out = static_cast<uint8_t *>(buffer);
    const monotonic_time deadline = deadline_after_ms(read_total_ms(timeouts_, size));
    size_t got = 0;
    *received = 0;
    const size_t wanted = size > 0 ? static_cast<size_t>(size) : 0;
    for (bool looked = false;; looked = true) {
        const size_t before = got;
        got += deliver(out + got, wanted - got);
        // Until the open stands, what comes may be the server's words
        // before it closes: kept for the message.
        note_said(out + before, got - before);
        *received = static_cast<int32_t>(got);
        // A read ends at its deadline, however much keeps coming (a
        // server's notifications bring no data).
        if (got == wanted || (looked && deadline_passed(deadline)))
            break;
        bool quiet = false;
        if (!take_in(deadline, &quiet))
            return false;
        if (quiet)
            break;
        if (!decode_taken())
            return false;
    }
    return true;
}

void network_port::purge()
{
    // What has arrived is dropped, then (RFC 2217) the server's receive
    // buffer; its transmit buffer holds bytes already reported written.
    // Only what is there now is looked at, and at most the limit of it.
    raw_at_ = raw_end_ = data_at_ = data_end_ = 0;
    bool quiet = false;
    for (size_t dropped = 0; dropped < NETWORK_PURGE_LIMIT; dropped += raw_end_) {
        if (!take_in(monotonic_clock::now(), &quiet) || quiet || !decode_taken())
            break;
        note_said(data_.data() + data_at_, data_end_ - data_at_);
        data_at_ = data_end_ = 0;
    }
    if (socket_.is_open() && target_.kind == port_kind::rfc2217)
        purge_server_input();
}
