// angles: shows how latitudes, longitudes and angles are written.
#include "angles/angle_help.h"
#include "commands/commands.h"
#include "common/console.h"

// Words after the command are ignored.
void angles_command()
{
    con_put_line(angle_help);
}
