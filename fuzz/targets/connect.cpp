// The connection's version and prompt checks on any device replies.
//
// Input: a control byte (bit 0: a reconnect after a change of speed
// rather than a fresh connect; the bits above it choose the speed among
// the shell's host speeds), then the device script (fuzz/device_script.h).
#include "commands/arguments.h"
#include "fuzz/console_sink.h"
#include "fuzz/device_script.h"
#include "fuzz/oracle.h"
#include "fuzz/reply_check.h"
#include "device/connection.h"
#include "serial/serial_port.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// The number written at text[at] as the version check reads it: blanks
// and tabs, an optional sign, digits; clamped to 32 bits.
int64_t number_at(const std::string &text, size_t at)
{
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        negative = text[at++] == '-';
    int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        if (value <= INT32_MAX)
            value = value * 10 + (text[at] - '0');
    value = negative ? -value : value;
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : value;
}

// Whether a reply to the version request names the product and, after
// it, a version of at least 2.83 (a one-digit minor counts in tenths).
bool names_supported_version(std::string reply)
{
    for (char &c : reply)
        if (static_cast<unsigned char>(c) > 0x7F)
            c = '#';
    const size_t product = reply.find("Brindlebox");
    if (product == std::string::npos)
        return false;
    const size_t tag = reply.find("Version ", product);
    if (tag == std::string::npos)
        return false;
    const size_t number = tag + 8;
    const int64_t major = number_at(reply, number);
    const size_t dot = reply.find('.', number);
    int64_t minor = dot == std::string::npos ? 0 : number_at(reply, dot + 1);
    if (minor < 10)
        minor *= 10;
    return major > 2 || (major == 2 && minor >= 83);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silence_console();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const uint8_t control = size > 0 ? data[0] : 0;
    const bool speed_change = (control & 1) != 0;
    const int32_t speed = host_baud_choices[(control >> 1) % host_baud_choices.size()];
    device_script_start(size > 0 ? data + 1 : data, size > 0 ? size - 1 : 0);
    std::snprintf(port_name, sizeof port_name, "COM1");
    connected = 0;
    if (speed_change) {
        // Connected at another speed; the device has been told to change.
        require(open_port(port_name, 19200) == OPEN_OK, "the fuzz port did not open");
        connected = 1;
    }

    const int32_t result = connect_device(speed, speed_change ? connect_mode::speed_change : connect_mode::fresh);
    const std::vector<port_event> &events = port_events();
    require((result == CONNECT_OK) == (connected == 1), "connected does not tell how the connect ended");
    require((connected == 1) == port_is_open(), "the port is open without a connection, or closed with one");
    if (result == CONNECT_OK) {
        const ptrdiff_t request = last_write(events);
        require(request >= 0, "connected without asking the device anything");
        const port_event &asked = events[static_cast<size_t>(request)];
        if (speed_change) {
            require(is_write_of(asked, "\n"), "connected after a change of speed without the wake-up line");
            require(first_read_after(events, request).find("Brindl> ") != std::string::npos,
                    "connected after a change of speed without the prompt in the reply");
        } else {
            require(is_write_of(asked, std::string("\x03\nversion\n")), "connected without the version request");
            require(names_supported_version(first_read_after(events, request)),
                    "connected without a supported version in the reply");
        }
    }
    disconnect_device();
    return 0;
}
