// The one reader for every text line: standard input, configuration,
// rules and firmware files, and the lines a line editor hands over.
//
//   read_text_line(stream, buffer, size)     one line of a stream
//   read_text_from(source, buffer, size)     one line of any byte source (input_source, a line editor's line)
//   drop_line_end(text, end)                 the line without its line end
#pragma once

#include <cstddef>
#include <cstdio>

// Ctrl-Z: files from DOS-era editors end with it, and text-mode reading
// on Windows takes it as the end of the file.
inline constexpr int END_OF_TEXT_MARK = 0x1A;

// Reads one line from `source` into buffer like a line read into a fixed
// buffer of `size` bytes: at most size - 1 characters, up to and
// including the line end, then a terminator. A carriage return directly
// before a line feed is dropped, so CR LF reads as LF on every platform,
// and a Ctrl-Z ends the input as text-mode reading on Windows does (it
// stays in the source, so every later read ends there too).
// `source` is anything with `int take()`, the next byte or EOF, and
// `void give_back(int c)`, which returns the byte just taken.
// Returns the number of characters stored (embedded NUL bytes included),
// or 0 when nothing could be read.
template <typename Source>
int read_text_from(Source &source, char *buffer, int size)
{
    if (buffer == nullptr || size < 2) {
        if (buffer != nullptr && size > 0)
            buffer[0] = '\0';
        return 0;
    }
    int count = 0;
    while (count < size - 1) {
        int c = source.take();
        if (c == EOF)
            break;
        if (c == END_OF_TEXT_MARK) {
            source.give_back(c);
            break;
        }
        if (c == '\r') {
            int next = source.take();
            if (next == '\n')
                c = '\n';
            else if (next != EOF)
                source.give_back(next);
        }
        buffer[count++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    buffer[count] = '\0';
    return count;
}

// read_text_from on a stream; 0 also after a read error.
int read_text_line(std::FILE *stream, char *buffer, int size);

// What drop_line_end takes off the end of a line.
enum class line_end {
    line_feed,
    carriage_return_and_line_feed
};

// Takes the line feed off the end of the text, and with
// carriage_return_and_line_feed a carriage return before it too. The text
// ends at its first NUL, as every reader sees it. Returns the length left.
size_t drop_line_end(char *text, line_end end = line_end::line_feed);
