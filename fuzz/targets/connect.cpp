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
#include "device/speed_change.h"
#include "serial/serial_port.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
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
    std::optional<serial_port> port;
    connect_report report;
    connect_result result = CONNECT_OK;
    if (speed_change) {
        // Connected at another speed; the device has been told to change.
        port_fault fault{};
        port = serial_port::open("COM1", 19200, fault);
        require(port.has_value(), "the fuzz port did not open");
        result = reconnect_at_speed(*port, device_timing{}, speed, report);
    } else {
        result = connect_device(port, device_timing{}, "COM1", speed, report);
    }
    const std::vector<port_event> &events = port_events();
    require(port.has_value() || result == CONNECT_OPEN_FAILED, "the dialogue let its port go");
    require(result != CONNECT_OK || port->is_open(), "connected without an open port");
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
    disconnect_device(port);
    return 0;
}
