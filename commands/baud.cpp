// baud speed: tells the device to change its host speed, then connects
// again at the new speed.
#include "commands/arguments.h"
#include "commands/command_words.h"
#include "commands/commands.h"
#include "commands/connecting.h"
#include "commands/port_faults.h"
#include "commands/session.h"
#include "common/console.h"
#include "common/numbers.h"
#include "device/speed_change.h"

#include <array>
#include <cstdio>

command_result baud_command(session &work, command_words &words)
{
    const char *speed_word = words.required(WORD_DELIMITERS, "baud");
    if (speed_word == nullptr)
        return false;
    int32_t speed = read_decimal(speed_word);
    if (!check_host_speed(speed))
        return false;
    if (!work.port->sets_line_speed()) {
        // Nothing is sent: the device would change its speed and the
        // server's line would not follow.
        con_print("\a\aError: cannot change the speed of port %s: its server keeps the speed it set (a port named "
                  "rfc2217://HOST:PORT can change it)\n",
                  work.port->name());
        return false;
    }
    // The messages name the port after the command has let it go.
    std::array<char, PORT_NAME_SIZE> name{};
    std::snprintf(name.data(), name.size(), "%s", work.port->name());
    port_fault fault{};
    if (!request_speed_change(*work.port, speed, fault)) {
        work.port.reset();
        show_port_fault(fault);
        con_print("\a\aError: wrote Host Baud command, got error on port %s\n", name.data());
        return false;
    }
    show_connecting(speed);
    connect_report report{};
    const connect_result result = reconnect_at_speed(*work.port, work.timing, speed, report);
    keep_connection(work.port, result);
    return show_connect_result(result, report, name.data(), speed);
}
