#include "shell/shell.h"

#include "commands/arguments.h"
#include "commands/command_table.h"
#include "commands/command_words.h"
#include "commands/session.h"
#include "commands/connect_endings.h"
#include "commands/port_listing.h"
#include "common/console.h"
#include "common/console_input.h"
#include "common/program_version.h"
#include "config/device_config.h"
#include "shell/batch_input.h"
#include "shell/options.h"
#ifndef _WIN32
#include "shell/line_editor.h"
#endif

#include <cstring>

char previous_line[256];

namespace {

// Prints the internal error of a command id without an action.
void command_invalid(int id)
{
    con_print("\a\aInternal Error: command %d is invalid!\n", id);
}

// The command loop. With `batch` (the -e commands) it prints no prompt
// and ends at the first command that fails, with status 1, or after the
// last one, with status 0; at the prompt it goes on after a failure and
// ends with status 1 when the input ends. exit ends it with status 0.
int command_loop(session &work, bool batch)
{
    previous_line[0] = '\0';
    for (;;) {
        if (!batch)
            con_print("Command> ");
        int count = read_console(command_line, sizeof command_line, console_line::command);
        if (count == 0) {
            if (batch)
                return 0;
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

        command_words words(command_line);
        const char *word = words.next(WORD_DELIMITERS);
        if (word == nullptr)
            continue;

        bool ambiguous = false;
        const command_entry *row = find_command(word, &ambiguous);
        bool succeeded = false;
        if (ambiguous) {
            con_print("\a\aError: ambiguous command: %s\n", word);
        } else if (row == nullptr) {
            con_print("\a\aError: unknown command: %s\n", word);
        } else if (row->id == CMD_EXIT) {
            return 0;
        } else if (row->action != nullptr) {
            succeeded = row->action(work, words);
        } else {
            command_invalid(row->id);
        }
        if (batch && !succeeded)
            return 1;
    }
}

void start_console(std::FILE *in, std::FILE *out)
{
    con_in = in;
    con_out = out;
    con_reset_output_failure();
    std::setvbuf(out, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
}

// The console at the prompt: at a Linux terminal through the line editor
// (the Windows console edits the operator's lines itself), answers "y"
// with -y, the banner and the summary, then the loop.
int run_prompt(std::FILE *in, std::FILE *out, bool yes)
{
    start_console(in, out);
#ifndef _WIN32
    start_line_editor(in, out);
#endif
    if (yes)
        install_batch_input(nullptr, true);
    con_print("Brindlebox PC Host Digi Utility %s\n", program_version);
    load_default_config();
    command_summary();
    con_print("\n");
    session work;
    const int status = command_loop(work, false);
    set_console_reader(nullptr);
    return status;
}

// A run that would end well ends with status 1 when its output could not
// all be written: a script must not take a lost message for success.
int checked_status(int status, std::FILE *out)
{
    const bool lost = con_output_failed() || std::fflush(out) != 0 || std::ferror(out) != 0;
    return status == 0 && lost ? 1 : status;
}

} // namespace

int shell_main(std::FILE *in, std::FILE *out)
{
    return checked_status(run_prompt(in, out, false), out);
}

int brindlehost_main(int argc, char **argv, std::FILE *in, std::FILE *out)
{
    con_reset_output_failure();
    release_connection_at_endings();
    shell_options options;
    const options_outcome outcome = parse_options(argc, argv, options, out);
    if (outcome == options_outcome::refused)
        return 2;
    if (outcome == options_outcome::done)
        return checked_status(0, out);
    if (outcome == options_outcome::list_ports)
        return checked_status(print_serial_ports("/sys", "/dev", out), out);
    int status = 0;
    if (options.commands.empty()) {
        status = run_prompt(in, out, options.yes);
    } else {
        // The commands alone: no banner, no summary, no prompts, no editor.
        start_console(in, out);
        install_batch_input(&options.commands, options.yes);
        load_default_config();
        session work;
        work.run.scripted = true;
        status = command_loop(work, true);
        set_console_reader(nullptr);
    }
    return checked_status(status, out);
}
