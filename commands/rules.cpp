// rules file_name: reads a rules file into the rule table.
#include "commands/arguments.h"
#include "commands/command_words.h"
#include "commands/commands.h"
#include "commands/session.h"
#include "common/console.h"
#include "config/device_config.h"
#include "rules/rule_entry.h"
#include "rules/rules_process.h"

bool rules_command(session &, command_words &words)
{
    const char *file_name = words.required(FILE_NAME_DELIMITERS, "file_name");
    if (file_name == nullptr)
        return false;
    if (rules_process(file_name, device_config, rule_table) != 0) {
        con_print("\a\aError: Rule processing failed\n");
        return false;
    }
    return true;
}
