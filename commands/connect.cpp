// connect com_port [baud]: a fresh connection with the version dialogue.
#include "commands/commands.h"
#include "common/console.h"
#include "common/numbers.h"
#include "serial/connection.h"
#include "serial/serial_port.h"
#include "shell/arguments.h"

#include <cstdio>

void connect_command()
{
    if (connected == 1) {
        con_print("\a\aError: already Connected!\n");
        return;
    }
    const char *port_word = take_required_argument(WORD_DELIMITERS, "com_port");
    if (port_word == nullptr)
        return;
    int32_t port = parse_port_number(port_word);
    if (port == 0)
        return;
    const char *speed_word = take_argument(WORD_DELIMITERS);
    int32_t speed = speed_word != nullptr ? read_decimal(speed_word) : default_link_speed();
    if (!check_host_speed(speed))
        return;
    std::snprintf(port_name, sizeof port_name, "COM%d", port);
    connect_device(speed, connect_mode::fresh);
}
