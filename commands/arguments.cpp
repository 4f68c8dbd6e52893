#include "commands/arguments.h"

#include "common/chars.h"
#include "common/console.h"
#include "common/numbers.h"
#include "common/printable_name.h"
#include "common/tokens.h"
#include "config/device_config.h"

#include <cstdio>
#include <cstring>

char command_line[256];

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

bool parse_port(const char *word, char *name, size_t size)
{
#ifndef _WIN32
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

int32_t default_link_speed()
{
    uint32_t speed = device_config.have_gps != 0 ? device_config.gps_baud : device_config.host_baud;
    return static_cast<int32_t>(speed);
}
