/*
 * Picks the source of each line the shell asks for: a "y" answer, the -e command lines, or the
 * reader that was installed before this one.
 */
#include "shell/batch_input.h"

#include "common/console.h"
#include "common/text_reader.h"
#include "shell/command_lines.h"

#include <cstring>

namespace {

constexpr char YES_LINE[] = "y\n";

} // namespace

int batch_input::read_line(char *buffer, int size, console_line kind)
{
    if (kind == console_line::answer && yes_) {
        // Shown after the question, so the transcript tells what was answered.
        con_print("%s", YES_LINE);
        // At most size - 1 bytes are copied, leaving room for the terminator, so with size 2 only
        // "y" arrives, without its line feed.
        const int length =
            size - 1 < static_cast<int>(sizeof YES_LINE) - 1 ? size - 1 : static_cast<int>(sizeof YES_LINE) - 1;
        std::memcpy(buffer, YES_LINE, static_cast<size_t>(length));
        buffer[length] = '\0';
        return length;
    }
    if (kind == console_line::command && commands_ != nullptr)
        return read_text_from(*commands_, buffer, size);
    return read_console_with(usual_, buffer, size, kind);
}
