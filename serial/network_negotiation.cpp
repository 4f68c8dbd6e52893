// The network port's negotiation with an RFC 2217 server: the COM port
// option agreed when the connection opens, and the line settings (and
// the purge of its receive buffer) asked for and confirmed by the
// server's answers.
#include "serial/network_port.h"

#include "common/wire_trace.h"

#include <array>
#include <chrono>
#include <cstdio>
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

// Waits until the server's answers to the code exceed `before`, setting
// aside the data that comes meanwhile: false on a failure or when the
// deadline passes, whatever the server keeps sending.
bool network_port::await_answer(uint32_t before, size_t code, monotonic_time deadline)
{
    while (decoder_.state().answers[code] <= before) {
        bool quiet = false;
        if (!set_aside_what_comes(deadline, &quiet))
            return false;
        if (quiet || (decoder_.state().answers[code] <= before && deadline_passed(deadline)))
            return fail(network_failure::no_answer);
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
        // Without binary mode Telnet may change the device's bytes (a CR
        // followed by NUL or LF).
        if (state.binary_refused)
            return fail(network_failure::no_binary);
        if (state.com_port && state.binary_in && state.binary_out)
            break;
        if (deadline_passed(deadline))
            return fail(network_failure::no_com_port);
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

// Asks the server to drop what its line has received and not yet passed
// on; what had reached this side was dropped before.
void network_port::purge_server_input()
{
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
