// The connection to the device: open the port, hold the version dialogue
// or, after a change of speed, check that the prompt answers.
#include "device/connection.h"

#include "common/chars.h"

#include "common/console.h"
#include "common/numbers.h"
#include "device/device_reply.h"
#include "serial/serial_port.h"

#include <array>
#include <climits>
#include <cstring>

int32_t connected = 0;
unsigned char reply_buffer[1024];

namespace {

constexpr int32_t min_version_major = 2;
constexpr int32_t min_version_minor = 83;

// 0x03 interrupts whatever the interpreter is doing, the line feed ends a
// partial line, then the version command.
constexpr std::array<unsigned char, 10> VERSION_REQUEST = {0x03, '\n', 'v', 'e', 'r', 's', 'i', 'o', 'n', '\n'};
constexpr unsigned char WAKE_UP_LINE = 0x0A;
constexpr char PRODUCT_NAME[] = "Brindlebox";
constexpr char VERSION_TAG[] = "Version ";
constexpr char DEVICE_PROMPT[] = "Brindl> ";

constexpr int32_t VERSION_REPLY_SIZE = 200;
constexpr int32_t VERSION_TIMEOUT_MS = 2000;
constexpr int32_t PROMPT_TIMEOUT_MS = 2000;

std::array<unsigned char, 40> drain_buffer{};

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

int32_t fail_fresh(int32_t result)
{
    close_port();
    return result;
}

int32_t fresh_connect(int32_t speed)
{
    if (connected == 1) {
        con_print("\a\aError: already Connected!\n");
        return CONNECT_ALREADY;
    }
    if (open_port(port_name, speed) != 0) {
        con_print("\a\aError: could not open COM port %s\n", port_name);
        return CONNECT_OPEN_FAILED;
    }
    // Throw away whatever the device was still sending.
    drain_device(drain_buffer.data(), static_cast<int32_t>(drain_buffer.size()));

    std::memcpy(reply_buffer, VERSION_REQUEST.data(), VERSION_REQUEST.size());
    if (write_port(port_name, reply_buffer, static_cast<int32_t>(VERSION_REQUEST.size())) < 0) {
        con_print("\n\a\aError: wrote interrupt character and version command, got error on port %s\n", port_name);
        return fail_fresh(CONNECT_NO_PRODUCT);
    }
    int32_t n = read_port(port_name, reply_buffer, VERSION_REPLY_SIZE, VERSION_TIMEOUT_MS);
    reply_buffer[n] = 0;
    for (int32_t i = 0; i < n; ++i)
        if (reply_buffer[i] == 0x00 || reply_buffer[i] > 0x7F)
            reply_buffer[i] = 0x23;

    const char *reply = reinterpret_cast<const char *>(reply_buffer);
    const char *product = std::strstr(reply, PRODUCT_NAME);
    if (product == nullptr) {
        con_print("\n\a\aError: did not receive the Brindlebox prompt!\nExpected: Brindlebox\n");
        dump_reply(reply_buffer, n);
        return fail_fresh(CONNECT_NO_PRODUCT);
    }
    const char *tag = std::strstr(product, VERSION_TAG);
    if (tag == nullptr) {
        con_print("\n\a\aError: did not receive the Brindlebox version (minimum %d.%d)!\n", min_version_major,
                  min_version_minor);
        return fail_fresh(CONNECT_BAD_VERSION);
    }
    const char *number = tag + std::strlen(VERSION_TAG);
    int32_t major = read_decimal(skip_blanks(number));
    // A version without a "." after the tag has minor 0: "Version 3" is 3.00.
    const char *dot = std::strchr(number, '.');
    int32_t minor = scaled_minor(dot != nullptr ? read_decimal(skip_blanks(dot + 1)) : 0);
    int32_t minimum_minor = scaled_minor(min_version_minor);
    if (major < min_version_major || (major == min_version_major && minor < minimum_minor)) {
        con_print("\n\a\aError: received Brindlebox version %d.%d but minimal is %d.%d!\n", major, minor,
                  min_version_major, minimum_minor);
        return fail_fresh(CONNECT_BAD_VERSION);
    }
    con_print("\aConnected at %ld\n", static_cast<long>(speed));
    connected = 1;
    return CONNECT_OK;
}

int32_t end_reconnect(int32_t result)
{
    close_port();
    connected = 0;
    return result;
}

int32_t reconnect(int32_t speed)
{
    close_port();
    if (open_port(port_name, speed) != 0) {
        con_print("\a\aError: could not open COM port %s\n", port_name);
        return end_reconnect(CONNECT_OPEN_FAILED);
    }
    if (write_port(port_name, &WAKE_UP_LINE, 1) < 0) {
        // The byte is a line feed; the message has always called it CR,
        // and operators' notes quote it as it stands.
        con_print("\a\aError: wrote CR character, got error on port %s\n", port_name);
        return end_reconnect(CONNECT_WAKE_UP_FAILED);
    }
    int32_t n = read_port(port_name, reply_buffer, static_cast<int32_t>(sizeof reply_buffer), PROMPT_TIMEOUT_MS);
    if (reply_contains(reply_buffer, n, DEVICE_PROMPT)) {
        con_print("\aConnected at %ld\n", static_cast<long>(speed));
        connected = 1;
        return CONNECT_OK;
    }
    con_print("\a\aError: did not receive the Brindlebox prompt!\n");
    return end_reconnect(CONNECT_NO_PROMPT);
}

} // namespace

int32_t connect_device(int32_t speed, connect_mode mode)
{
    con_print("Connecting at %ld...\n", static_cast<long>(speed));
    return mode == connect_mode::fresh ? fresh_connect(speed) : reconnect(speed);
}

void disconnect_device()
{
    close_port();
    connected = 0;
}
