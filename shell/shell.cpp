#include "shell/shell.h"

#include "commands/arguments.h"
#include "commands/command_table.h"
#include "commands/command_words.h"
#include "commands/connect_endings.h"
#include "commands/port_listing.h"
#include "commands/session.h"
#include "common/console.h"
#include "common/console_input.h"
#include "common/printable_name.h"
#include "common/program_version.h"
#include "common/wire_trace.h"
#include "shell/batch_input.h"
#include "shell/final_fault.h"
#include "shell/options.h"
#ifndef _WIN32
#include "shell/line_editor.h"
#endif

#include <array>
#include <cerrno>
#include <cstring>

namespace {

// The lines of the command loop: the one being handled and the last one
// that was not a repeat, at most 255 characters each and a terminator.
struct loop_lines {
    std::array<char, 256> line{};
    std::array<char, 256> previous{};
};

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
    loop_lines lines;
    char *const command_line = lines.line.data();
    for (;;) {
        if (!batch)
            con_print("Command> ");
        int count = read_console(command_line, static_cast<int>(lines.line.size()), console_line::command);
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
            lines.line = lines.previous;
        else
            lines.previous = lines.line;

        command_words words(command_line);
        const char *word = words.next(WORD_DELIMITERS);
        if (word == nullptr)
            continue;

        bool ambiguous = false;
        const command_entry *row = find_command(word, &ambiguous);
        bool succeeded = false;
        // The word as typed: its control characters are shown, not obeyed.
        if (ambiguous) {
            con_print("\a\aError: ambiguous command: %s\n", shown_name(word).c_str());
        } else if (row == nullptr) {
            con_print("\a\aError: unknown command: %s\n", shown_name(word).c_str());
        } else if (row->id == CMD_EXIT) {
            return 0;
        } else if (row->action == nullptr) {
            command_invalid(row->id);
        } else if (connection_allows(*row, work)) {
            const command_result result = row->action(work, words);
            // Whichever command met it, a final fault ends the program here.
            if (result.final_fault)
                end_after_final_fault(work.port, *result.final_fault, work.timing.fatal_pause_ms);
            succeeded = result.succeeded;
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
int run_prompt(std::FILE *in, std::FILE *out, bool yes, session &work)
{
    start_console(in, out);
#ifndef _WIN32
    line_editor editor;
    if (editor.start(in, out))
        set_console_reader(&editor);
#endif
    batch_input answers(nullptr, true);
    if (yes)
        set_console_reader(&answers);
    con_print("Brindlebox PC Host Digi Utility %s\n", program_version);
    command_summary(default_link_speed(work.config));
    con_print("\n");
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
    session work;
    return shell_main(in, out, work);
}

int shell_main(std::FILE *in, std::FILE *out, session &work)
{
    return checked_status(run_prompt(in, out, false, work), out);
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
    if (options.trace != nullptr) {
        const trace_opening opening = trace_start(options.trace, "brindlehost", program_version);
        if (opening != trace_opening::opened) {
            std::array<char, 1536> reason{};
            trace_refusal_text(opening, errno, options.trace, reason.data(), reason.size());
            std::fprintf(stderr, "brindlehost: %s\n", reason.data());
            return 2;
        }
    }
    int status = 0;
    session work;
    if (options.commands.empty()) {
        status = run_prompt(in, out, options.yes, work);
    } else {
        // The commands alone: no banner, no summary, no prompts, no editor.
        start_console(in, out);
        batch_input commands(&options.commands, options.yes);
        set_console_reader(&commands);
        work.run.scripted = true;
        status = command_loop(work, true);
        set_console_reader(nullptr);
    }
    status = checked_status(status, out);
    // The port goes before the record ends, so that the record holds its close.
    work.port.reset();
    trace_event("end, exit status %d", status);
    trace_say_losses(stderr, trace_stop());
    return status;
}
