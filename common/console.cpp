/*
 * Writes the utility's text to con_out and keeps track of what stands on the current console line,
 * so the prompt being answered can be shown again. Every write path first feeds its text to
 * note_written, then writes, then passes the result to note_result. A failed write only sets a
 * flag that stays set until con_reset_output_failure, so the work goes on. The tracked line is
 * reset by a line feed or carriage return. It becomes unknown when a line outgrows the buffer or
 * text is formatted straight to the stream.
 */
#include "common/console.h"

#include <array>
#include <cstdarg>
#include <cstring>

std::FILE *con_out = stdout;
std::FILE *con_in = stdin;

namespace {

// The text after the last line feed or carriage return, while it fits.
std::array<char, 256> current_line{};
// Characters stored in current_line; always leaves room for the terminating NUL.
size_t current_length = 0;
// False once the line outgrew the buffer or went unseen; only a line end makes it known again.
bool current_known = true;

bool output_failed = false;

// Keeps a failure in mind; the text is lost, the work goes on.
void note_result(bool written)
{
    if (!written)
        output_failed = true;
}

void note_written(const char *text, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            current_length = 0;
            current_known = true;
        } else if (current_length + 1 < current_line.size()) {
            current_line[current_length++] = text[i];
        } else {
            current_known = false;
        }
    }
    current_line[current_length] = '\0';
}

void note_unseen()
{
    current_length = 0;
    current_line[0] = '\0';
    current_known = false;
}

} // namespace

int con_print(const char *format, ...)
{
    std::array<char, 4096> text{};
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    if (length < 0)
        return length;
    // vsnprintf returns the full length even when it truncated, so 4096 or more means the text did
    // not fit; the second pass needs a fresh va_start because the first list was used up.
    if (static_cast<size_t>(length) < text.size()) {
        note_written(text.data(), static_cast<size_t>(length));
        const bool written =
            std::fwrite(text.data(), 1, static_cast<size_t>(length), con_out) == static_cast<size_t>(length);
        note_result(written);
        return written ? length : -1;
    }
    // Longer than any message of the utility: format straight to the stream.
    note_unseen();
    va_start(args, format);
    length = std::vfprintf(con_out, format, args);
    va_end(args);
    note_result(length >= 0);
    return length;
}

void con_put_text(const char *text)
{
    note_written(text, std::strlen(text));
    note_result(std::fputs(text, con_out) != EOF);
}

void con_put_line(const char *text)
{
    // Noting only the line end is enough: after text and its line feed the current line is empty.
    note_written("\n", 1);
    const bool written = std::fputs(text, con_out) != EOF;
    // The line end is written even when the text failed; the call counts as failed if either write
    // did.
    note_result(std::fputc('\n', con_out) != EOF && written);
}

void con_write(const char *bytes, size_t count)
{
    note_written(bytes, count);
    note_result(std::fwrite(bytes, 1, count, con_out) == count);
}

const char *con_current_line()
{
    return current_known ? current_line.data() : nullptr;
}

bool con_output_failed()
{
    return output_failed;
}

void con_reset_output_failure()
{
    output_failed = false;
}

void con_note_line_begun()
{
    note_written("\n", 1);
}
