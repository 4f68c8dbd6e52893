// The Telnet framing of a network serial port with the COM port control
// option: what goes out (data with 0xFF doubled, the option's requests)
// and what comes in (data undoubled, the server's answers and
// notifications taken out of the stream). No system calls: the network
// port feeds it the bytes its socket moved.
//
//   telnet_escape(data, n, out, room, &taken)   data bytes as sent
//   telnet_offers(out)                           the opening negotiation
//   com_port_request(code, value, out)           a one-byte setting
//   com_port_speed_request(speed, out)           the line speed
//   telnet_decoder d; d.decode(in, n, out, room) the data among what came
//   d.state()                                    what the server said
//   d.take_reply(out, room)                      refusals it owes the server
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace telnet {

inline constexpr uint8_t IAC = 255;
inline constexpr uint8_t DONT = 254;
inline constexpr uint8_t DO = 253;
inline constexpr uint8_t WONT = 252;
inline constexpr uint8_t WILL = 251;
inline constexpr uint8_t SB = 250;
inline constexpr uint8_t SE = 240;

inline constexpr uint8_t TRANSMIT_BINARY = 0;
inline constexpr uint8_t SUPPRESS_GO_AHEAD = 3;
inline constexpr uint8_t COM_PORT_OPTION = 44;

// The server answers a client's code with the code plus this.
inline constexpr uint8_t SERVER_CODE_OFFSET = 100;

} // namespace telnet

// The client's codes of the COM port control option.
enum class com_port_code : uint8_t {
    set_baudrate = 1,
    set_datasize = 2,
    set_parity = 3,
    set_stopsize = 4,
    set_control = 5,
    notify_linestate = 6,
    notify_modemstate = 7,
    set_linestate_mask = 10,
    set_modemstate_mask = 11,
    purge_data = 12,
};

// Values of the settings this program asks for.
inline constexpr uint8_t COM_PORT_DATASIZE_8 = 8;
inline constexpr uint8_t COM_PORT_PARITY_NONE = 1;
inline constexpr uint8_t COM_PORT_STOPSIZE_1 = 1;
inline constexpr uint8_t COM_PORT_NO_FLOW_OUT = 1;
inline constexpr uint8_t COM_PORT_DTR_OFF = 9;
inline constexpr uint8_t COM_PORT_RTS_OFF = 12;
inline constexpr uint8_t COM_PORT_NO_FLOW_IN = 14;
inline constexpr uint8_t COM_PORT_PURGE_RECEIVE = 1;

// The longest request: IAC SB 44 code, four speed bytes each doubled,
// IAC SE.
inline constexpr size_t TELNET_REQUEST_SIZE = 16;
using telnet_request = std::array<uint8_t, TELNET_REQUEST_SIZE>;

// The opening negotiation: binary both ways and the COM port option
// (IAC WILL 0, IAC DO 0, IAC WILL 44). Returns the count written to out.
size_t telnet_offers(telnet_request &out);

// IAC SB 44 code value IAC SE, the value doubled where it is 0xFF.
size_t com_port_request(com_port_code code, uint8_t value, telnet_request &out);

// IAC SB 44 1 followed by the speed in network order (each 0xFF byte
// doubled), IAC SE.
size_t com_port_speed_request(uint32_t speed, telnet_request &out);

// Copies data bytes into out with each 0xFF doubled, as far as out has
// room for whole bytes; *taken receives how many data bytes went in.
// Returns the count written to out.
size_t telnet_escape(const uint8_t *data, size_t count, uint8_t *out, size_t room, size_t *taken);

// What the server has said so far. `answers[code]` counts the server's
// answers to the client's code (1..12); the values are the last answered.
struct com_port_state {
    bool com_port = false;         // the server said DO 44
    bool com_port_refused = false; // it said DONT 44
    bool binary_in = false;        // WILL 0: it sends binary
    bool binary_out = false;       // DO 0: it takes binary
    bool binary_refused = false;   // WONT 0 or DONT 0: it will not, one way
    uint32_t speed = 0;
    uint8_t datasize = 0;
    uint8_t parity = 0;
    uint8_t stopsize = 0;
    uint8_t control = 0;
    uint8_t purge = 0;
    uint8_t linestate = 0;
    uint8_t modemstate = 0;
    uint32_t notifications = 0; // line and modem state notifications seen
    std::array<uint32_t, 13> answers{};
};

// Separates the data from the Telnet commands of a stream that arrives in
// pieces of any size: a command cut between two pieces is completed by
// the next. A subnegotiation longer than its room is dropped whole.
class telnet_decoder {
  public:
    // Decodes count bytes of in: the data (undoubled) goes to out, at most
    // room bytes. Returns the count of data bytes written; *used receives
    // how many bytes of in were consumed (less than count only when out is
    // full).
    size_t decode(const uint8_t *in, size_t count, uint8_t *out, size_t room, size_t *used);

    const com_port_state &state() const { return state_; }

    // The refusals owed to the server (WONT or DONT for an option this
    // program does not take, each option once), moved into out; returns
    // the count. Nothing when none are owed.
    size_t take_reply(uint8_t *out, size_t room);

  private:
    enum class phase : uint8_t {
        data,
        command,
        option,
        sub,
        sub_command
    };

    void command_done(uint8_t command, uint8_t option);
    void subnegotiation_done();
    void owe(uint8_t command, uint8_t option);

    phase phase_ = phase::data;
    uint8_t command_ = 0;
    std::array<uint8_t, 16> sub_{};
    size_t sub_size_ = 0;
    bool sub_overflow_ = false;
    com_port_state state_{};
    std::array<uint8_t, 64> owed_{};
    size_t owed_size_ = 0;
    // Options already refused, each direction: never answered twice.
    std::array<bool, 256> refused_will_{};
    std::array<bool, 256> refused_do_{};
};
