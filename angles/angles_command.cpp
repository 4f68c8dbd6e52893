#include "angles/angle_help.h"
#include "shell/commands.h"
#include "shell/console.h"

// Words after the command are ignored.
void angles_command()
{
    con_put_line(angle_help);
}
