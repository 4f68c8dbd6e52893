// rules file_name: reads a rules file into the rule table.
#include "commands/arguments.h"
#include "commands/commands.h"
#include "common/console.h"
#include "config/device_config.h"
#include "rules/rule_entry.h"
#include "rules/rules_process.h"

bool rules_command()
{
    const char *file_name = take_required_argument(FILE_NAME_DELIMITERS, "file_name");
    if (file_name == nullptr)
        return false;
    if (rules_process(file_name, device_config, rule_table) != 0) {
        con_print("\a\aError: Rule processing failed\n");
        return false;
    }
    return true;
}
