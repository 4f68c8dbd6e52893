// disconnect: ends the connection.
#include "commands/command_words.h"
#include "commands/commands.h"
#include "commands/session.h"
#include "common/console.h"
#include "device/connection.h"

command_result disconnect_command(session &work, command_words &)
{
    // The message is printed whatever disconnect_device did, and the command always reports
    // success.
    disconnect_device(work.port);
    con_print("Disconnected\n");
    return true;
}
