#include "shell/batch_input.h"

#include "common/console.h"
#include "common/console_input.h"
#include "common/text_reader.h"
#include "shell/command_lines.h"

#include <cstring>

namespace {

command_lines *command_source = nullptr;
bool answer_yes = false;
console_reader usual_reader = nullptr;

constexpr char YES_LINE[] = "y\n";

int read_batch_line(char *buffer, int size, console_line kind)
{
    if (kind == console_line::answer && answer_yes) {
        // Shown after the question, so the transcript tells what was answered.
        con_print("%s", YES_LINE);
        const int length =
            size - 1 < static_cast<int>(sizeof YES_LINE) - 1 ? size - 1 : static_cast<int>(sizeof YES_LINE) - 1;
        std::memcpy(buffer, YES_LINE, static_cast<size_t>(length));
        buffer[length] = '\0';
        return length;
    }
    if (kind == console_line::command && command_source != nullptr)
        return read_text_from(*command_source, buffer, size);
    return usual_reader(buffer, size, kind);
}

} // namespace

void install_batch_input(command_lines *commands, bool yes)
{
    command_source = commands;
    answer_yes = yes;
    usual_reader = current_console_reader();
    set_console_reader(read_batch_line);
}
