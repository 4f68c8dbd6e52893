// baud speed: tells the device to change its host speed, then connects
// again at the new speed.
#include "commands/arguments.h"
#include "commands/command_words.h"
#include "commands/commands.h"
#include "commands/session.h"
#include "common/console.h"
#include "common/numbers.h"
#include "device/connection.h"
#include "serial/serial_port.h"

#include <array>
#include <cstdio>
#include <cstring>

bool baud_command(session &, command_words &words)
{
    if (connected != 1) {
        con_print("\a\aError: must be Connected before changing the Baud!\n");
        return false;
    }
    const char *speed_word = words.required(WORD_DELIMITERS, "baud");
    if (speed_word == nullptr)
        return false;
    int32_t speed = read_decimal(speed_word);
    if (!check_host_speed(speed))
        return false;
    std::array<char, 40> host_command{};
    std::snprintf(host_command.data(), host_command.size(), "host %ld\n", static_cast<long>(speed));
    if (write_port(port_name, host_command.data(), static_cast<int32_t>(std::strlen(host_command.data()))) < 0) {
        con_print("\a\aError: wrote Host Baud command, got error on port %s\n", port_name);
        disconnect_device();
        return false;
    }
    // The device switches its host port now; no reply to the command is read.
    return connect_device(speed, connect_mode::speed_change) == CONNECT_OK;
}
