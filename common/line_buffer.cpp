/*
 * Cuts the line end off line_buffer, copies the line for messages and finds where its comment
 * begins.
 */
#include "common/line_buffer.h"

#include "common/text_reader.h"

#include <cstring>

char line_buffer[256];
char line_copy[256];
char *comment_start = nullptr;

void prepare_line(line_end end)
{
    const size_t length = drop_line_end(line_buffer, end);
    std::memcpy(line_copy, line_buffer, length + 1);
    comment_start = std::strpbrk(line_buffer, "#/;");
}
