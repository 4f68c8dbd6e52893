#include "serial/telnet_codec.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace telnet;

inline constexpr std::array<uint8_t, 9> OFFERS = {
    IAC, WILL, TRANSMIT_BINARY, IAC, DO, TRANSMIT_BINARY, IAC, WILL, COM_PORT_OPTION,
};
static_assert(OFFERS.size() <= TELNET_REQUEST_SIZE);

// IAC SB 44 code, the value, IAC SE: the frame around a value.
inline constexpr size_t REQUEST_FRAME = 6;
inline constexpr size_t SPEED_SIZE = 4;
static_assert(REQUEST_FRAME + 2 * SPEED_SIZE <= TELNET_REQUEST_SIZE, "a speed with every byte doubled must fit");
static_assert(REQUEST_FRAME + 2 <= TELNET_REQUEST_SIZE, "a doubled one-byte value must fit");

// A reply is IAC, the command and the option.
inline constexpr size_t REPLY_SIZE = 3;

// The server's codes this program understands, by client code: how many
// value bytes the answer carries. The suspend and resume of the flow
// (8 and 9) carry none; 0xFF marks a code the option does not have.
inline constexpr uint8_t NO_CODE = 0xFF;
inline constexpr std::array<uint8_t, 13> ANSWER_VALUE_SIZE = {
    NO_CODE, SPEED_SIZE, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1,
};
static_assert(ANSWER_VALUE_SIZE.size() == com_port_state{}.answers.size());

// Builds a request, doubling each 0xFF of the values it carries.
struct request_writer {
    telnet_request &out;
    size_t size = 0;

    void raw(uint8_t byte) { out[size++] = byte; }
    void value(uint8_t byte)
    {
        raw(byte);
        if (byte == IAC)
            raw(byte);
    }
};

} // namespace

size_t telnet_offers(telnet_request &out)
{
    std::copy(OFFERS.begin(), OFFERS.end(), out.begin());
    return OFFERS.size();
}

size_t com_port_request(com_port_code code, uint8_t value, telnet_request &out)
{
    request_writer w{out};
    w.raw(IAC);
    w.raw(SB);
    w.raw(COM_PORT_OPTION);
    w.value(static_cast<uint8_t>(code));
    w.value(value);
    w.raw(IAC);
    w.raw(SE);
    return w.size;
}

size_t com_port_speed_request(uint32_t speed, telnet_request &out)
{
    request_writer w{out};
    w.raw(IAC);
    w.raw(SB);
    w.raw(COM_PORT_OPTION);
    w.raw(static_cast<uint8_t>(com_port_code::set_baudrate));
    for (int shift = 24; shift >= 0; shift -= 8)
        w.value(static_cast<uint8_t>(speed >> shift));
    w.raw(IAC);
    w.raw(SE);
    return w.size;
}

size_t telnet_escape(const uint8_t *data, size_t count, uint8_t *out, size_t room, size_t *taken)
{
    size_t written = 0;
    size_t i = 0;
    for (; i < count; ++i) {
        // A doubled 0xFF goes whole or waits for the next call: half of it
        // would be read as a command.
        const size_t need = data[i] == IAC ? 2 : 1;
        if (room - written < need)
            break;
        out[written++] = data[i];
        if (need == 2)
            out[written++] = IAC;
    }
    if (taken != nullptr)
        *taken = i;
    return written;
}

size_t telnet_decoder::decode(const uint8_t *in, size_t count, uint8_t *out, size_t room, size_t *used)
{
    // A subnegotiation longer than its room is taken to its end, then dropped.
    const auto collect = [this](uint8_t byte) {
        if (sub_size_ < sub_.size()) {
            sub_[sub_size_++] = byte;
        } else {
            sub_overflow_ = true;
        }
    };
    size_t written = 0;
    size_t i = 0;
    while (i < count) {
        const uint8_t byte = in[i];
        // A data byte, or the second half of a doubled 0xFF, waits in its
        // phase until out has room; commands go on being taken.
        const bool is_data = phase_ == phase::data ? byte != IAC : phase_ == phase::command && byte == IAC;
        if (is_data && written == room)
            break;
        switch (phase_) {
        case phase::data:
            if (byte == IAC) {
                phase_ = phase::command;
            } else {
                out[written++] = byte;
            }
            break;
        case phase::command:
            if (byte == IAC) {
                out[written++] = IAC;
                phase_ = phase::data;
            } else if (byte >= WILL) {
                command_ = byte;
                phase_ = phase::option;
            } else if (byte == SB) {
                sub_size_ = 0;
                sub_overflow_ = false;
                phase_ = phase::sub;
            } else {
                // NOP, go-ahead, the other two-byte commands and an SE with no
                // subnegotiation mean nothing on this link. A byte below them
                // is no command: it goes with its IAC rather than pass for
                // data the server never sent.
                phase_ = phase::data;
            }
            break;
        case phase::option:
            command_done(command_, byte);
            phase_ = phase::data;
            break;
        case phase::sub:
            if (byte == IAC) {
                phase_ = phase::sub_command;
            } else {
                collect(byte);
            }
            break;
        case phase::sub_command:
            if (byte == IAC) {
                collect(IAC);
                phase_ = phase::sub;
            } else if (byte == SE) {
                subnegotiation_done();
                phase_ = phase::data;
            } else {
                // A command inside a subnegotiation means its IAC SE was
                // lost. What was collected is dropped: a cut answer (a speed
                // short of its bytes) must not pass for the server's word.
                // The byte is the command after the IAC, so a negotiation
                // or a new subnegotiation that follows is not lost too.
                phase_ = phase::command;
                continue;
            }
            break;
        }
        ++i;
    }
    if (used != nullptr)
        *used = i;
    return written;
}

void telnet_decoder::command_done(uint8_t command, uint8_t option)
{
    // The options this program offered are taken as the server's answer,
    // yes or no, and never answered again: a reply to an answer is how two
    // ends start to loop. Every other option it does not take: an offer or
    // a request is refused once per direction, and a WONT or DONT (the
    // option is off, as it already is here) needs no answer at all.
    switch (command) {
    case WILL:
        if (option == TRANSMIT_BINARY) {
            state_.binary_in = true;
        } else if (!refused_will_[option]) {
            owe(DONT, option);
        }
        break;
    case WONT:
        if (option == TRANSMIT_BINARY) {
            state_.binary_in = false;
            state_.binary_refused = true;
        }
        break;
    case DO:
        if (option == TRANSMIT_BINARY) {
            state_.binary_out = true;
        } else if (option == COM_PORT_OPTION) {
            state_.com_port = true;
            state_.com_port_refused = false;
        } else if (!refused_do_[option]) {
            owe(WONT, option);
        }
        break;
    case DONT:
        if (option == TRANSMIT_BINARY) {
            state_.binary_out = false;
            state_.binary_refused = true;
        } else if (option == COM_PORT_OPTION) {
            state_.com_port = false;
            state_.com_port_refused = true;
        }
        break;
    default: break;
    }
}

void telnet_decoder::subnegotiation_done()
{
    // Only whole answers of the COM port option count: anything longer than
    // the room, of another option, or of a length its code does not have is
    // dropped as if it never came.
    if (sub_overflow_ || sub_size_ < 2 || sub_[0] != COM_PORT_OPTION)
        return;
    const uint8_t server_code = sub_[1];
    if (server_code <= SERVER_CODE_OFFSET)
        return;
    const size_t code = server_code - SERVER_CODE_OFFSET;
    if (code >= ANSWER_VALUE_SIZE.size())
        return;
    const uint8_t *value = sub_.data() + 2;
    const size_t value_size = sub_size_ - 2;
    if (ANSWER_VALUE_SIZE[code] == NO_CODE || value_size != ANSWER_VALUE_SIZE[code])
        return;
    switch (static_cast<com_port_code>(code)) {
    case com_port_code::set_baudrate:
        state_.speed = static_cast<uint32_t>(value[0]) << 24 | static_cast<uint32_t>(value[1]) << 16 |
                       static_cast<uint32_t>(value[2]) << 8 | value[3];
        break;
    case com_port_code::set_datasize: state_.datasize = value[0]; break;
    case com_port_code::set_parity: state_.parity = value[0]; break;
    case com_port_code::set_stopsize: state_.stopsize = value[0]; break;
    case com_port_code::set_control: state_.control = value[0]; break;
    case com_port_code::purge_data: state_.purge = value[0]; break;
    case com_port_code::notify_linestate:
        state_.linestate = value[0];
        ++state_.notifications;
        break;
    case com_port_code::notify_modemstate:
        state_.modemstate = value[0];
        ++state_.notifications;
        break;
    default: break; // the masks and the flow's suspend and resume: counted only
    }
    ++state_.answers[code];
}

void telnet_decoder::owe(uint8_t command, uint8_t option)
{
    // A refusal with no room is dropped and not marked as sent: should the
    // server ask again once the replies went out, it gets its answer then.
    if (owed_.size() - owed_size_ < REPLY_SIZE)
        return;
    owed_[owed_size_++] = IAC;
    owed_[owed_size_++] = command;
    owed_[owed_size_++] = option;
    if (command == DONT) {
        refused_will_[option] = true;
    } else {
        refused_do_[option] = true;
    }
}

size_t telnet_decoder::take_reply(uint8_t *out, size_t room)
{
    // Whole replies only: a cut one would leave the server reading the
    // next byte as its option.
    const size_t count = std::min(owed_size_, room / REPLY_SIZE * REPLY_SIZE);
    if (count == 0)
        return 0;
    std::memcpy(out, owed_.data(), count);
    std::memmove(owed_.data(), owed_.data() + count, owed_size_ - count);
    owed_size_ -= count;
    return count;
}
