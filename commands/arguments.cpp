#include "commands/arguments.h"

#include "common/chars.h"
#include "common/console.h"
#include "common/numbers.h"
#include "common/printable_name.h"
#include "common/tokens.h"
#include "serial/port_name.h"

#include <cstdio>
#include <cstring>

int32_t parse_port_number(const char *word)
{
    int32_t port = read_decimal(word);
    if (port == 0 && to_lower(word[0]) == 'c' && to_lower(word[1]) == 'o' && to_lower(word[2]) == 'm')
        port = read_decimal(word + 3);
    if (port < 1 || port > 20) {
        con_print("\a\aError: invalid COM port number (1..20): %s\n", shown_name(word).c_str());
        return 0;
    }
    return port;
}

namespace {

// A network port's name, checked before anything is sent.
bool parse_network_port(const char *word, char *name, size_t size)
{
    port_target target;
    if (std::strlen(word) >= size || !parse_network_address(word, target)) {
        con_print("\a\aError: invalid network port: %s (expected rfc2217://HOST:PORT or tcp://HOST:PORT)\n",
                  shown_name(word).c_str());
        return false;
    }
    std::snprintf(name, size, "%s", word);
    return true;
}

#ifdef _WIN32
// The system's own name of a port, \\.\COMn: any number the system
// takes, where the number form stops at 20.
bool is_device_name(const char *word)
{
    if (std::strncmp(word, "\\\\.\\", 4) != 0 || to_lower(word[4]) != 'c' || to_lower(word[5]) != 'o' ||
        to_lower(word[6]) != 'm')
        return false;
    const char *digits = word + 7;
    size_t count = 0;
    for (; digits[count] >= '0' && digits[count] <= '9'; ++count) {
    }
    return count > 0 && count <= 3 && digits[0] != '0' && digits[count] == '\0';
}
#endif

} // namespace

bool parse_port(const char *word, char *name, size_t size)
{
    // A word with a scheme is a network port's name, or a mistyped one.
    if (network_scheme_of(word) != port_kind::tty || std::strstr(word, "://") != nullptr)
        return parse_network_port(word, name, size);
#ifdef _WIN32
    if (is_device_name(word)) {
        std::snprintf(name, size, "%s", word);
        return true;
    }
#else
    if (word[0] == '/') {
        if (std::strlen(word) >= size) {
            con_print("\a\aError: device path too long: %s\n", shown_name(word).c_str());
            return false;
        }
        // No device is named so, and every message about the port would
        // carry the character to the terminal.
        if (find_control_char(word) != nullptr) {
            con_print("\a\aError: control character in device path: %s\n", shown_name(word).c_str());
            return false;
        }
        std::snprintf(name, size, "%s", word);
        return true;
    }
#endif
    const int32_t port = parse_port_number(word);
    if (port == 0)
        return false;
    std::snprintf(name, size, "COM%d", static_cast<int>(port));
    return true;
}

bool check_host_speed(int32_t speed)
{
    for (int32_t choice : host_baud_choices)
        if (choice == speed)
            return true;
    con_print("\a\aError: invalid baud rate: %d\n", speed);
    return false;
}

int32_t default_link_speed(const config_image &image)
{
    uint32_t speed = image.have_gps != 0 ? image.gps_baud : image.host_baud;
    return static_cast<int32_t>(speed);
}
