// rules file_name: reads a rules file into the rule table.
#include "commands/command_words.h"
#include "commands/commands.h"
#include "commands/session.h"
#include "common/console.h"
#include "rules/rules_process.h"

// Takes the file name and processes it into the session's config and rule table.
command_result rules_command(session &work, command_words &words)
{
    const char *file_name = words.required(FILE_NAME_DELIMITERS, "file_name");
    if (file_name == nullptr)
        return false;
    const rules_outcome read = rules_process(file_name, work.config, work.rule_table);
    // The outcome is kept in the session before its code is checked, so a failed read is kept as
    // well.
    work.keep(read);
    if (read.code != RULES_OK) {
        con_print("\a\aError: Rule processing failed\n");
        return false;
    }
    return true;
}
