// The network port's error texts: what failed, with the address as the
// operator writes it and what to do about it where that is known.
#include "serial/network_port.h"

#include "common/printable_name.h"

#include <array>
#include <cstdio>
#include <cstring>

// Writes a message for the last failure, chosen first by failure_ and then, for socket failures or
// none, by error_.what and whether the socket is still open; snprintf cuts every piece to the room
// given and ends it with a NUL.
void network_port::error_text(char *buffer, size_t size) const
{
    // With no room at all, snprintf could not even write the terminating NUL, so nothing is
    // written.
    if (size == 0)
        return;
    // The address as it is written in a port name: an IPv6 host in brackets.
    std::array<char, PORT_PATH_SIZE + 16> address{};
    // A colon in the host marks an IPv6 literal, so the host is put in brackets to keep its colons
    // apart from the one before the service.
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
    case network_failure::no_binary:
        length = std::snprintf(buffer, size,
                               "the server at %s refuses binary mode (Telnet TRANSMIT-BINARY), without which the "
                               "device's bytes could be changed on the way",
                               address.data());
        break;
    case network_failure::no_answer:
    // For these two failures the text was composed where the failure arose, into refusal_, and is
    // copied as it stands.
    case network_failure::setting_refused: length = std::snprintf(buffer, size, "%s", refusal_.data()); break;
    case network_failure::socket:
    case network_failure::none: {
        std::array<char, 256> text{};
        net_error_text(error_, text.data(), text.size());
        // A server that serves one client says so in its words.
        const bool in_use = said_size_ > 0 && std::strstr(said_.data(), "in use") != nullptr;
        // said_ holds the printable text that note_said gathered while opening; when it is empty,
        // a close gets the plain message of the next branch.
        if (error_.what == net_error::kind::closed && said_size_ > 0)
            length = std::snprintf(buffer, size, "%s closed the connection, saying \"%s\"%s", address.data(),
                                   said_.data(), in_use ? " (it serves another client)" : "");
        else if (error_.what == net_error::kind::closed)
            length = std::snprintf(buffer, size, "%s closed the connection", address.data());
        else if (error_.what == net_error::kind::resolve)
            length = std::snprintf(buffer, size, "cannot find host %s: %s", target_.host.data(), text.data());
        else if (error_.what == net_error::kind::lookup_timeout)
            length = std::snprintf(buffer, size, "cannot find host %s: no answer from the name service within %d s",
                                   target_.host.data(), NETWORK_CONNECT_MS / 1000);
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
    // snprintf returns the length it would have written: a negative value means it failed, and a
    // value of size or more means the message was cut. Either way the note is left out; it is also
    // left out when the port name did not come from a mapping.
    if (length < 0 || static_cast<size_t>(length) >= size || target_.source != port_path_source::mapped_path)
        return;
    // Writing at buffer + length starts on the message's NUL and continues the text, and the note
    // is cut to the space that is left.
    std::snprintf(buffer + length, size - static_cast<size_t>(length), " (%s stands for %s, as BRINDLE_%s says)",
                  target_.name.data(), shown_name(target_.device.data()).c_str(), target_.name.data());
}
