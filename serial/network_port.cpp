// A port on a network serial server. The server's line is set through the
// COM port control option (RFC 2217) and confirmed by its answers; a raw
// stream carries bytes as they are. Nothing here knows a dialogue: reads
// and writes keep the meaning they have on a local port.
#include "serial/network_port.h"

#include "common/line_time.h"
#include "common/printable_name.h"
#include "common/wire_trace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

namespace {

// The settings asked for at every set_line, in the order the option's
// description suggests; the answers to the first four must confirm them.
// A server in front of a line without modem signals may refuse DTR and
// RTS, as a local driver may: their answers are not waited for.
struct line_request {
    com_port_code code;
    uint8_t value;
};
constexpr std::array<line_request, 7> LINE_REQUESTS = {{
    {com_port_code::set_datasize, COM_PORT_DATASIZE_8},
    {com_port_code::set_parity, COM_PORT_PARITY_NONE},
    {com_port_code::set_stopsize, COM_PORT_STOPSIZE_1},
    {com_port_code::set_control, COM_PORT_NO_FLOW_OUT},
    {com_port_code::set_control, COM_PORT_NO_FLOW_IN},
    {com_port_code::set_control, COM_PORT_DTR_OFF},
    {com_port_code::set_control, COM_PORT_RTS_OFF},
}};

size_t code_index(com_port_code code)
{
    return static_cast<size_t>(code);
}

const char *parity_word(uint8_t parity)
{
    switch (parity) {
    case 1: return "no parity";
    case 2: return "odd parity";
    case 3: return "even parity";
    case 4: return "mark parity";
    case 5: return "space parity";
    default: return "an unknown parity";
    }
}

} // namespace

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

// Waits until the server's answers to the code exceed `before`, setting
// aside the data that comes meanwhile: false on a failure or when the
// deadline passes.
bool network_port::await_answer(uint32_t before, size_t code, monotonic_time deadline)
{
    while (decoder_.state().answers[code] <= before) {
        bool quiet = false;
        if (!set_aside_what_comes(deadline, &quiet))
            return false;
        if (quiet)
            return fail(network_failure::no_answer);
    }
    return true;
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

// A raw server that will not serve this client (it serves another, its
// device cannot be opened) says so at once and closes: heard here, that
// is a failed open (and a busy server is tried again). What a serving
// server passes on meanwhile is what the device sent before anybody
// asked: dropped, as the open's purge would drop it.
bool network_port::hear_first_word()
{
    bool quiet = false;
    const monotonic_time deadline = deadline_after_ms(NETWORK_FIRST_WORD_MS);
    while (set_aside_what_comes(deadline, &quiet) && !quiet) {
    }
    if (!quiet) {
        socket_.close();
        return false;
    }
    if (heard_telnet_) {
        socket_.close();
        return fail(network_failure::speaks_telnet);
    }
    return true;
}

bool network_port::negotiate()
{
    // A server speaks first (its own offers, or why it will not serve):
    // heard before anything is sent, its words are not lost to a reset
    // that an offer sent after its close would bring.
    {
        bool quiet = false;
        if (!set_aside_what_comes(deadline_after_ms(NETWORK_FIRST_WORD_MS), &quiet))
            return false;
    }
    telnet_request request{};
    if (!send_request(request, telnet_offers(request)))
        return false;
    const monotonic_time deadline = deadline_after_ms(NETWORK_ANSWER_MS);
    for (;;) {
        const com_port_state &state = decoder_.state();
        if (state.com_port_refused)
            return fail(network_failure::no_com_port);
        if (state.com_port && state.binary_in && state.binary_out)
            break;
        bool quiet = false;
        if (!set_aside_what_comes(deadline, &quiet))
            return false;
        if (quiet)
            return fail(network_failure::no_com_port);
    }
    // The option is agreed; a server that will not serve this client
    // (it serves another) closes instead of answering a first question.
    const uint32_t before = decoder_.state().answers[code_index(com_port_code::set_baudrate)];
    if (!send_request(request, com_port_speed_request(0, request)))
        return false;
    if (!await_answer(before, code_index(com_port_code::set_baudrate), deadline)) {
        if (failure_ == network_failure::no_answer)
            failure_ = network_failure::no_com_port;
        return false;
    }
    trace_event("the server takes the COM port option, binary both ways; its line is at %lu bit/s",
                static_cast<unsigned long>(decoder_.state().speed));
    return true;
}

int32_t network_port::set_line(const char *name, int32_t speed, port_fault &fault)
{
    const auto refused = [&](const char *words) {
        // A connection lost while the line is set up is an open that failed.
        if (failure_ == network_failure::socket)
            words = "\a\aError: cannot open COM port ";
        return close_with_system_fault(fault, PROP_SET_STATE_FAILED, *this, words, name);
    };
    if (target_.kind != port_kind::rfc2217) {
        speed_ = static_cast<uint32_t>(speed);
        return PROP_OK;
    }
    const std::array<uint32_t, 13> before = decoder_.state().answers;
    const bool speed_known = before[code_index(com_port_code::set_baudrate)] > 0;
    const uint32_t speed_before = decoder_.state().speed;
    telnet_request request{};
    if (!send_request(request, com_port_speed_request(static_cast<uint32_t>(speed), request)))
        return refused("\a\aError: could not set the comm state for port ");
    for (const line_request &row : LINE_REQUESTS)
        if (!send_request(request, com_port_request(row.code, row.value, request)))
            return refused("\a\aError: could not set the comm state for port ");
    const monotonic_time deadline = deadline_after_ms(NETWORK_ANSWER_MS);
    constexpr std::array<std::pair<com_port_code, const char *>, 4> CONFIRMED = {{
        {com_port_code::set_baudrate, "the line speed"},
        {com_port_code::set_datasize, "the data bits"},
        {com_port_code::set_parity, "the parity"},
        {com_port_code::set_stopsize, "the stop bits"},
    }};
    for (const auto &[code, what] : CONFIRMED) {
        if (!await_answer(before[code_index(code)], code_index(code), deadline)) {
            if (failure_ == network_failure::no_answer)
                std::snprintf(refusal_.data(), refusal_.size(),
                              "the server did not answer the setting of %s within %d s", what,
                              NETWORK_ANSWER_MS / 1000);
            return refused("\a\aError: could not set the comm state for port ");
        }
    }
    const com_port_state &state = decoder_.state();
    trace_event("the server set its line: %lu bit/s, %u data bits, %s, stop size %u",
                static_cast<unsigned long>(state.speed), static_cast<unsigned>(state.datasize),
                parity_word(state.parity), static_cast<unsigned>(state.stopsize));
    if (state.speed != static_cast<uint32_t>(speed) || state.datasize != COM_PORT_DATASIZE_8 ||
        state.parity != COM_PORT_PARITY_NONE || state.stopsize != COM_PORT_STOPSIZE_1) {
        std::snprintf(refusal_.data(), refusal_.size(),
                      "the server set %lu bit/s, %u data bits, %s, %s stop bits (asked: %ld bit/s, 8N1)",
                      static_cast<unsigned long>(state.speed), static_cast<unsigned>(state.datasize),
                      parity_word(state.parity),
                      state.stopsize == 2   ? "2"
                      : state.stopsize == 3 ? "1.5"
                                            : "1",
                      static_cast<long>(speed));
        failure_ = network_failure::setting_refused;
        error_.code = -1;
        return refused("\a\aError: could not set the comm state for port ");
    }
    speed_ = static_cast<uint32_t>(speed);
    // A server may confirm a new speed before its line has it: what is
    // sent at once could still leave at the old one.
    if (!speed_known || speed_before != speed_)
        std::this_thread::sleep_for(std::chrono::milliseconds(NETWORK_SPEED_SETTLE_MS));
    return PROP_OK;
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
    bool ended_quiet = false;
    const size_t wanted = size > 0 ? static_cast<size_t>(size) : 0;
    for (;;) {
        const size_t before = got;
        got += deliver(out + got, wanted - got);
        // Until the device has answered, what comes may be the server's
        // words before it closes: kept for the message.
        note_said(out + before, got - before);
        *received = static_cast<int32_t>(got);
        if (got == wanted)
            break;
        bool quiet = false;
        if (!take_in(deadline, &quiet))
            return false;
        if (quiet) {
            ended_quiet = true;
            break;
        }
        if (!decode_taken())
            return false;
    }
    // The open stands once the line has been quiet (a server about to
    // close has said its piece by then) or the device has answered.
    if (ended_quiet || written_) {
        // The open stands: what came before it is no server's word.
        opening_ = false;
        said_size_ = 0;
        said_[0] = '\0';
    }
    return true;
}

void network_port::purge()
{
    // What has arrived is dropped, then (RFC 2217) the server's receive
    // buffer; its transmit buffer holds bytes already reported written.
    raw_at_ = raw_end_ = data_at_ = data_end_ = 0;
    bool quiet = false;
    const monotonic_time give_up = deadline_after_ms(NETWORK_ANSWER_MS);
    while (monotonic_clock::now() < give_up && take_in(monotonic_clock::now(), &quiet) && !quiet && decode_taken()) {
        note_said(data_.data() + data_at_, data_end_ - data_at_);
        data_at_ = data_end_ = 0;
    }
    if (!socket_.is_open() || target_.kind != port_kind::rfc2217)
        return;
    const uint32_t before = decoder_.state().answers[code_index(com_port_code::purge_data)];
    telnet_request request{};
    if (!send_request(request, com_port_request(com_port_code::purge_data, COM_PORT_PURGE_RECEIVE, request)))
        return;
    // A server that does not answer leaves the purge as far as it went;
    // a loss shows at the next read.
    if (await_answer(before, code_index(com_port_code::purge_data), deadline_after_ms(NETWORK_ANSWER_MS)))
        trace_event("the server purged its receive buffer");
    data_at_ = data_end_ = 0;
    if (failure_ == network_failure::no_answer)
        failure_ = network_failure::none;
}

void network_port::error_text(char *buffer, size_t size) const
{
    if (size == 0)
        return;
    // The address as it is written in a port name: an IPv6 host in brackets.
    std::array<char, PORT_PATH_SIZE + 16> address{};
    const bool bracketed = std::strchr(target_.host.data(), ':') != nullptr;
    std::snprintf(address.data(), address.size(), bracketed ? "[%s]:%s" : "%s:%s", target_.host.data(),
                  target_.service.data());
    int length = 0;
    switch (failure_) {
    case network_failure::malformed:
        length = std::snprintf(buffer, size, "invalid network port (expected rfc2217://HOST:PORT or tcp://HOST:PORT)");
        break;
    case network_failure::speaks_telnet:
        length = std::snprintf(buffer, size, "the server at %s speaks Telnet: name the port rfc2217://%s",
                               address.data(), address.data());
        break;
    case network_failure::no_com_port:
        length = std::snprintf(buffer, size,
                               "the server at %s does not take line settings (RFC 2217): set its port up with "
                               "telnet(rfc2217), or name it tcp://",
                               address.data());
        break;
    case network_failure::no_answer:
    case network_failure::setting_refused: length = std::snprintf(buffer, size, "%s", refusal_.data()); break;
    case network_failure::socket:
    case network_failure::none: {
        std::array<char, 256> text{};
        net_error_text(error_, text.data(), text.size());
        // A server that serves one client says so in its words.
        const bool in_use = said_size_ > 0 && std::strstr(said_.data(), "in use") != nullptr;
        if (error_.what == net_error::kind::closed && said_size_ > 0)
            length = std::snprintf(buffer, size, "%s closed the connection, saying \"%s\"%s", address.data(),
                                   said_.data(), in_use ? " (it serves another client)" : "");
        else if (error_.what == net_error::kind::closed)
            length = std::snprintf(buffer, size, "%s closed the connection", address.data());
        else if (error_.what == net_error::kind::resolve)
            length = std::snprintf(buffer, size, "cannot find host %s: %s", target_.host.data(), text.data());
        else if (error_.what == net_error::kind::timeout && !socket_.is_open())
            length =
                std::snprintf(buffer, size, "no answer from %s within %d s", address.data(), NETWORK_CONNECT_MS / 1000);
        else if (error_.what == net_error::kind::timeout)
            length = std::snprintf(buffer, size, "%s took no data for %d s", address.data(), NETWORK_SEND_MS / 1000);
        else if (!socket_.is_open())
            // No connection came about: the server or the way to it.
            length =
                std::snprintf(buffer, size, "%s (%s: is the server running there, and are its host and port right?)",
                              text.data(), address.data());
        else
            length = std::snprintf(buffer, size, "%s (%s)", text.data(), address.data());
        break;
    }
    }
    if (length < 0 || static_cast<size_t>(length) >= size || target_.source != port_path_source::mapped_path)
        return;
    std::snprintf(buffer + length, size - static_cast<size_t>(length), " (%s stands for %s, as BRINDLE_%s says)",
                  target_.name.data(), shown_name(target_.device.data()).c_str(), target_.name.data());
}
