#include "common/reader_line.h"

#include "common/chars.h"
#include "common/line_buffer.h"
#include "common/text_reader.h"

#include <cstring>

namespace {

// Whether the readers see nothing more of the line after these bytes: a
// comment has begun, or a NUL has ended the line.
bool line_closed(const char *bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (is_comment_char(bytes[i]) || bytes[i] == '\0')
            return true;
    return false;
}

// Takes up the rest of a line after its first 255 characters: false when
// it holds something that the readers would have had to read.
bool rest_is_ignorable(input_source &source, bool closed)
{
    for (;;) {
        const int c = source.take();
        if (c == EOF || c == '\n')
            return true;
        if (c == END_OF_TEXT_MARK) {
            // The end of the text: every later reading ends here too.
            source.give_back(c);
            return true;
        }
        const char ch = static_cast<char>(c);
        if (closed || is_blank(ch) || ch == '\r')
            continue;
        if (is_comment_char(ch) || ch == '\0') {
            closed = true;
            continue;
        }
        return false;
    }
}

} // namespace

reader_line read_reader_line(input_source &source)
{
    constexpr int size = static_cast<int>(sizeof line_buffer);
    const int count = read_text_from(source, line_buffer, size);
    if (source.over_limit())
        return reader_line::over_limit;
    if (count == 0)
        return source.failed() ? reader_line::failed : reader_line::end;
    if (count < size - 1 || line_buffer[count - 1] == '\n')
        return reader_line::read;
    const bool ignorable = rest_is_ignorable(source, line_closed(line_buffer, static_cast<size_t>(count)));
    if (source.over_limit())
        return reader_line::over_limit;
    return ignorable ? reader_line::read : reader_line::too_long;
}
