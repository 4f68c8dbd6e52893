#include "common/console_input.h"

#include "common/console.h"
#include "common/text_reader.h"

namespace {

int read_plain_line(char *buffer, int size, console_line)
{
    return read_text_line(con_in, buffer, size);
}

console_reader reader = read_plain_line;

} // namespace

int read_console(char *buffer, int size, console_line kind)
{
    return reader(buffer, size, kind);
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

void set_console_reader(console_reader installed)
{
    reader = installed != nullptr ? installed : read_plain_line;
}

console_reader current_console_reader()
{
    return reader;
}
