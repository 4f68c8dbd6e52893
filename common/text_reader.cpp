#include "common/text_reader.h"

#include <cstring>

namespace {

// Ctrl-Z: files from DOS-era editors end with it, and text-mode reading
// on Windows takes it as the end of the file.
constexpr int END_OF_TEXT_MARK = 0x1A;

} // namespace

int read_text_line(std::FILE *stream, char *buffer, int size)
{
    if (stream == nullptr || buffer == nullptr || size < 2) {
        if (buffer != nullptr && size > 0)
            buffer[0] = '\0';
        return 0;
    }
    int count = 0;
    while (count < size - 1) {
        int c = std::getc(stream);
        if (c == EOF)
            break;
        if (c == END_OF_TEXT_MARK) {
            // Stays in the stream, so every later read ends here too.
            std::ungetc(c, stream);
            break;
        }
        if (c == '\r') {
            int next = std::getc(stream);
            if (next == '\n')
                c = '\n';
            else if (next != EOF)
                std::ungetc(next, stream);
        }
        buffer[count++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    buffer[count] = '\0';
    return count;
}

size_t drop_line_end(char *text, line_end end)
{
    size_t length = std::strlen(text);
    if (length > 0 && text[length - 1] == '\n') {
        text[--length] = '\0';
        if (end == line_end::carriage_return_and_line_feed && length > 0 && text[length - 1] == '\r')
            text[--length] = '\0';
    }
    return length;
}
