#include "shell/shell.h"

#include "config/device_config.h"
#include "shell/arguments.h"
#include "shell/command_table.h"
#include "common/console.h"
#include "common/program_version.h"
#include "common/console_input.h"
#ifndef _WIN32
#include "shell/line_editor.h"
#endif

#include <cstring>

char command_line[256];
char previous_line[256];

void command_invalid(int id)
{
    con_print("\a\aInternal Error: command %d is invalid!\n", id);
}

bool read_console_line(char *buffer, int size)
{
    return read_console(buffer, size, console_line::answer) > 0;
}

int shell_main(std::FILE *in, std::FILE *out)
{
    con_in = in;
    con_out = out;
    std::setvbuf(out, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
#ifndef _WIN32
    // The Windows console edits the operator's lines itself.
    start_line_editor(in, out);
#endif

    con_print("Brindlebox PC Host Digi Utility %s\n", program_version);
    load_default_config();
    command_summary();
    con_print("\n");

    previous_line[0] = '\0';
    for (;;) {
        con_print("Command> ");
        int count = read_console(command_line, sizeof command_line, console_line::command);
        if (count == 0) {
            con_print("\n");
            return 1;
        }
        if (command_line[0] == '\n')
            continue;
        command_line[count - 1] = '\0';

        if (command_line[0] == '.')
            std::memcpy(command_line, previous_line, sizeof command_line);
        else
            std::memcpy(previous_line, command_line, sizeof previous_line);

        begin_arguments(command_line);
        const char *word = take_argument(WORD_DELIMITERS);
        if (word == nullptr)
            continue;

        bool ambiguous = false;
        const command_entry *row = find_command(word, &ambiguous);
        if (ambiguous) {
            con_print("\a\aError: ambiguous command: %s\n", word);
            continue;
        }
        if (row == nullptr) {
            con_print("\a\aError: unknown command: %s\n", word);
            continue;
        }
        if (row->id == CMD_EXIT)
            return 0;
        if (row->action != nullptr)
            row->action();
        else
            command_invalid(row->id);
    }
}
