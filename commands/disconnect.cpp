// disconnect: ends the connection.
#include "commands/commands.h"
#include "common/console.h"
#include "device/connection.h"

bool disconnect_command()
{
    if (connected != 1) {
        con_print("\a\aError: not Connected!\n");
        return false;
    }
    disconnect_device();
    con_print("Disconnected\n");
    return true;
}
