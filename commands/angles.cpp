// angles: shows how latitudes, longitudes and angles are written.
#include "angles/angle_help.h"
#include "commands/command_words.h"
#include "commands/commands.h"
#include "commands/session.h"
#include "common/console.h"

// Words after the command are ignored.
command_result angles_command(session &, command_words &)
{
    con_put_line(angle_help);
    return true;
}
