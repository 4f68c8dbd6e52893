// configure file_name: reads a configuration file into the working image.
#include "commands/arguments.h"
#include "commands/command_words.h"
#include "commands/commands.h"
#include "commands/session.h"
#include "common/console.h"
#include "config/conf_process.h"
#include "config/device_config.h"

bool configure_command(session &, command_words &words)
{
    // Comma and tab end the name, so it may hold blanks.
    const char *file_name = words.required(FILE_NAME_DELIMITERS, "file_name");
    if (file_name == nullptr)
        return false;
    if (conf_process(file_name, device_config) != 0) {
        con_print("\a\aError: Configuration processing failed\n");
        return false;
    }
    return true;
}
