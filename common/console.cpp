#include "common/console.h"

#include <array>
#include <cstdarg>
#include <cstring>

std::FILE *con_out = stdout;
std::FILE *con_in = stdin;

int con_print(const char *format, ...)
{
    std::array<char, 4096> text{};
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    if (length < 0)
        return length;
    if (static_cast<size_t>(length) < text.size())
        return std::fwrite(text.data(), 1, static_cast<size_t>(length), con_out) == static_cast<size_t>(length)
                   ? length
                   : -1;
    // Longer than any message of the utility: format straight to the stream.
    va_start(args, format);
    length = std::vfprintf(con_out, format, args);
    va_end(args);
    return length;
}

void con_put_text(const char *text)
{
    std::fputs(text, con_out);
}

void con_put_line(const char *text)
{
    std::fputs(text, con_out);
    std::fputc('\n', con_out);
}

void con_write(const char *bytes, size_t count)
{
    std::fwrite(bytes, 1, count, con_out);
}
