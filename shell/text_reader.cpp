/*
 * Reads one line from a stdio stream into a fixed buffer, turning CR LF into LF.
 */
#include "shell/text_reader.h"

int read_text_line(std::FILE *stream, char *buffer, int size)
{
    // Below two bytes no character fits beside the terminator, so nothing is read and 0 comes
    // back.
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
        // A lone CR is kept, and the byte after it goes back to the stream for the next read.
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
