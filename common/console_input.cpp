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

void set_console_reader(console_reader installed)
{
    reader = installed != nullptr ? installed : read_plain_line;
}
