// The connection to the device: open the port, hold the version dialogue
// or, after a change of speed, check that the prompt answers.
#include "device/connection.h"

#include "common/chars.h"
#include "common/device_protocol.h"
#include "common/numbers.h"
#include "device/device_reply.h"

#include <climits>
#include <cstring>

namespace {

// The interrupt ends whatever the interpreter is doing, the line feed
// ends a partial line, then the version command.
constexpr size_t VERSION_COMMAND_SIZE = sizeof DEVICE_VERSION_COMMAND - 1;
constexpr std::array<unsigned char, VERSION_COMMAND_SIZE + 3> VERSION_REQUEST = [] {
    std::array<unsigned char, VERSION_COMMAND_SIZE + 3> request{};
    request[0] = DEVICE_INTERRUPT;
    request[1] = '\n';
    for (size_t i = 0; i < VERSION_COMMAND_SIZE; ++i)
        request[2 + i] = static_cast<unsigned char>(DEVICE_VERSION_COMMAND[i]);
    request[VERSION_COMMAND_SIZE + 2] = '\n';
    return request;
}();
static_assert(VERSION_REQUEST.size() == 10 && VERSION_REQUEST[2] == 'v');
constexpr const char *PRODUCT_NAME = DEVICE_PRODUCT_NAME;
constexpr const char *VERSION_TAG = DEVICE_VERSION_TAG;

constexpr int32_t VERSION_REPLY_SIZE = 200;
static_assert(VERSION_REPLY_SIZE < static_cast<int32_t>(std::tuple_size_v<decltype(connect_report::reply)>),
              "the version reply is checked as a terminated text");

// The text after the blanks and tabs at its start.
const char *skip_blanks(const char *text)
{
    while (is_blank(*text))
        ++text;
    return text;
}

// A minor number written with one digit counts in tenths: 2.9 is 2.90.
int32_t scaled_minor(int32_t minor)
{
    if (minor >= 10)
        return minor;
    return minor >= INT32_MIN / 10 ? minor * 10 : INT32_MIN;
}

// A dialogue that failed: its result, or the port's final fault when the
// port failed on the way (the port stays as it is either way).
connect_result fail(const serial_port &port, connect_result result, connect_report &report)
{
    if (!port.failed())
        return result;
    report.fault = port.final_fault();
    return CONNECT_PORT_FAILED;
}

// A failed read: the port's final fault, or an open that failed after all
// (the layer has closed the port).
connect_result read_failed(const serial_port &port, connect_report &report)
{
    report.fault = port.final_fault();
    return port.open_failed() ? CONNECT_OPEN_FAILED : CONNECT_PORT_FAILED;
}

// The version's numbers after the product name; false when no version
// follows it.
bool read_version(const char *product, connect_report &report)
{
    const char *tag = std::strstr(product, VERSION_TAG);
    if (tag == nullptr)
        return false;
    const char *number = tag + std::strlen(VERSION_TAG);
    report.major = read_decimal(skip_blanks(number));
    // A version without a "." after the tag has minor 0: "Version 3" is 3.00.
    const char *dot = std::strchr(number, '.');
    report.minor = scaled_minor(dot != nullptr ? read_decimal(skip_blanks(dot + 1)) : 0);
    return true;
}

} // namespace

int32_t minimum_version_minor()
{
    return scaled_minor(MINIMUM_VERSION_MINOR);
}

connect_result connect_device(std::optional<serial_port> &port, const device_timing &timing, const char *name,
                              int32_t speed, connect_report &report)
{
    if (port)
        return CONNECT_ALREADY;
    port = serial_port::open(name, speed, report.fault);
    if (!port)
        return CONNECT_OPEN_FAILED;
    return ask_version(*port, timing, report);
}

connect_result ask_version(serial_port &port, const device_timing &timing, connect_report &report)
{
    // Throw away whatever the device was still sending.
    drain_device(port, timing);
    if (port.failed())
        return read_failed(port, report);

    if (port.write(VERSION_REQUEST.data(), static_cast<int32_t>(VERSION_REQUEST.size()), report.fault) < 0)
        return fail(port, CONNECT_REQUEST_NOT_WRITTEN, report);
    int32_t n = port.read(report.reply.data(), VERSION_REPLY_SIZE, timing.version_reply_ms, report.fault);
    if (n < 0)
        return read_failed(port, report);
    // The first reply has come (or its time is up): a server that closes
    // from now on has lost the device, not refused the open.
    port.confirm_open();
    report.reply[static_cast<size_t>(n)] = 0;
    // The reply is checked as a text: what would end it or is not ASCII reads as '#'.
    for (int32_t i = 0; i < n; ++i)
        if (report.reply[static_cast<size_t>(i)] == 0x00 || report.reply[static_cast<size_t>(i)] > 0x7F)
            report.reply[static_cast<size_t>(i)] = 0x23;
    report.reply_count = n;

    const char *reply = reinterpret_cast<const char *>(report.reply.data());
    const char *product = std::strstr(reply, PRODUCT_NAME);
    if (product == nullptr)
        return fail(port, CONNECT_NO_PRODUCT, report);
    if (!read_version(product, report))
        return fail(port, CONNECT_NO_VERSION, report);
    if (report.major < MINIMUM_VERSION_MAJOR ||
        (report.major == MINIMUM_VERSION_MAJOR && report.minor < minimum_version_minor()))
        return fail(port, CONNECT_BAD_VERSION, report);
    return CONNECT_OK;
}

void disconnect_device(std::optional<serial_port> &port)
{
    port.reset();
}
