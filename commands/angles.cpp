// angles: shows how latitudes, longitudes and angles are written.
#include "angles/angle_help.h"
#include "commands/commands.h"
#include "common/console.h"

// Words after the command are ignored.
bool angles_command()
{
    con_put_line(angle_help);
    return true;
}
