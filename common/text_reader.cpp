/*
 * Runs read_text_from over a stdio stream, and takes the line end off a line already read.
 */
#include "common/text_reader.h"

#include <cstring>

namespace {

struct stream_source {
    std::FILE *stream;
    int take() { return std::getc(stream); }
    void give_back(int c) { std::ungetc(c, stream); }
};

} // namespace

int read_text_line(std::FILE *stream, char *buffer, int size)
{
    // A null stream reads as nothing, with the buffer emptied when it has room.
    if (stream == nullptr) {
        if (buffer != nullptr && size > 0)
            buffer[0] = '\0';
        return 0;
    }
    stream_source source{stream};
    return read_text_from(source, buffer, size);
}

size_t drop_line_end(char *text, line_end end)
{
    size_t length = std::strlen(text);
    if (length > 0 && text[length - 1] == '\n') {
        text[--length] = '\0';
        // With carriage_return_and_line_feed, a CR right before the dropped LF goes too: "a\r\n"
        // leaves "a", length 1.
        if (end == line_end::carriage_return_and_line_feed && length > 0 && text[length - 1] == '\r')
            text[--length] = '\0';
    }
    return length;
}
