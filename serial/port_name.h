// What a port name stands for: a local device ("COMn", a device path) or
// a network serial server (rfc2217://HOST:PORT, tcp://HOST:PORT), chosen
// from the name as the operator gave it (and, on POSIX, from BRINDLE_COMn
// for a "COMn" name).
//
//   port_target t = resolve_port_name(name)    what the name stands for
//   network_scheme_of(text)                    rfc2217, raw_tcp or tty
//   parse_network_address(text, t)             HOST and PORT of a network name
#pragma once

#include <array>
#include <cstddef>

#include "common/printable_name.h"

// Room for a port's name, device path or host, and a terminator: a
// network name (from BRINDLE_COMn, say) may carry a host name of 253
// characters, and messages show it whole.
inline constexpr size_t PORT_PATH_SIZE = 512;
static_assert(PORT_PATH_SIZE - 1 <= SHOWN_NAME_LIMIT, "a port's name is shown whole");
// The longest host name the name system has.
inline constexpr size_t HOST_NAME_LIMIT = 253;

enum class port_kind {
    tty,     // a local serial device
    rfc2217, // a network serial server that takes line settings (Telnet, COM port option)
    raw_tcp, // a network serial server that passes bytes as they are
};

// Where the device of a port name came from.
enum class port_path_source {
    default_path,   // "COMn" as the system's own device for it
    mapped_path,    // "COMn" as the variable BRINDLE_COMn gives it
    given_path,     // the name is the path (or the address) itself
    empty_variable, // "COMn" with BRINDLE_COMn set but empty: refused
};

struct port_target {
    port_kind kind = port_kind::tty;
    port_path_source source = port_path_source::given_path;
    // The port's name as given ("COM1", "/dev/ttyUSB0", "rfc2217://site:2000").
    std::array<char, PORT_PATH_SIZE> name{};
    // A tty's device path; for a network port the name it stands for.
    std::array<char, PORT_PATH_SIZE> device{};
    // A network port's host (brackets of an IPv6 address removed) and port.
    std::array<char, PORT_PATH_SIZE> host{};
    std::array<char, 8> service{};
    // A network name that does not have the form HOST:PORT.
    bool malformed = false;
};

// The kind a name's scheme asks for: rfc2217:// or tcp:// (either case),
// else a tty.
port_kind network_scheme_of(const char *text);

// Fills the target's host and service from a network name; false when it
// does not have the form SCHEME://HOST:PORT (a port number 1..65535, a
// host of at most 253 characters, no control characters or blanks; an
// IPv6 host in brackets, with a link-local address's zone after "%" or,
// as a URI writes it, "%25": [fe80::1%eth0]). The host keeps the zone as
// the system's resolver takes it, after a "%".
bool parse_network_address(const char *text, port_target &target);

// The port number of a "COMn" name (n from 1 up, at most three digits), or 0.
int com_number(const char *name);

// What the port name stands for.
port_target resolve_port_name(const char *name);
