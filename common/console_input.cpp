#include "common/console_input.h"

#include "common/console.h"
#include "common/text_reader.h"

namespace {

// The console's own state, like its streams: where the operator's lines
// come from is one fact of the one console. The shell owns the reader.
console_reader *installed_reader = nullptr;

} // namespace

int read_console_with(console_reader *reader, char *buffer, int size, console_line kind)
{
    return reader != nullptr ? reader->read_line(buffer, size, kind) : read_text_line(con_in, buffer, size);
}

int read_console(char *buffer, int size, console_line kind)
{
    return read_console_with(installed_reader, buffer, size, kind);
}

bool read_answer(char *buffer, int size)
{
    return read_console(buffer, size, console_line::answer) > 0;
}

bool answered_yes(char *buffer, int size)
{
    if (!read_answer(buffer, size)) {
        con_print("\n");
        return false;
    }
    return buffer[0] == 'y' || buffer[0] == 'Y';
}

void set_console_reader(console_reader *reader)
{
    installed_reader = reader;
}

console_reader *current_console_reader()
{
    return installed_reader;
}
