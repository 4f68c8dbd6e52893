// configure file_name: reads a configuration file into the working image.
#include "commands/command_words.h"
#include "commands/commands.h"
#include "commands/session.h"
#include "common/console.h"
#include "config/conf_process.h"

command_result configure_command(session &work, command_words &words)
{
    // Comma and tab end the name, so it may hold blanks.
    const char *file_name = words.required(FILE_NAME_DELIMITERS, "file_name");
    if (file_name == nullptr)
        return false;
    const conf_outcome read = conf_process(file_name, work.config);
    work.keep(read);
    if (read.code != CONF_OK) {
        con_print("\a\aError: Configuration processing failed\n");
        return false;
    }
    return true;
}
