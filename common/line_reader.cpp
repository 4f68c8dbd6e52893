#include "common/line_reader.h"

#include "common/chars.h"
#include "common/console.h"
#include "common/printable_name.h"

#include <cstdarg>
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

// Takes up the rest of a line after its first characters: false when it
// holds something that the readers would have had to read.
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

std::FILE *open_reading(const char *name, const reading_opening &opening, int32_t &code)
{
    if (name == nullptr) {
        con_print("%s", opening.no_name_message);
        code = opening.no_name;
        return nullptr;
    }
    std::FILE *file = open_input_file(name);
    if (file == nullptr)
        code = opening.cannot_open;
    return file;
}

line_reader::line_reader(const char *file_name, std::FILE *file, line_end end)
        : file_name_(file_name), file_(file), source_(file), end_(end)
{
}

line_reader::~line_reader()
{
    std::fclose(file_);
}

line_reader::got line_reader::read_line()
{
    constexpr int size = static_cast<int>(sizeof line_);
    const int count = read_text_from(source_, line_.data(), size);
    if (source_.over_limit())
        return got::over_limit;
    if (count == 0)
        return source_.failed() ? got::failed : got::end;
    if (count < size - 1 || line_[static_cast<size_t>(count - 1)] == '\n')
        return got::line;
    const bool ignorable = rest_is_ignorable(source_, line_closed(line_.data(), static_cast<size_t>(count)));
    if (source_.over_limit())
        return got::over_limit;
    return ignorable ? got::line : got::too_long;
}

bool line_reader::next_line(const reading_refusals &refusals, int32_t &code)
{
    code = 0;
    const got what = read_line();
    switch (what) {
    case got::end: return false;
    case got::failed:
        con_print("\a\aError: cannot read %s\n", shown_name(file_name_).c_str());
        code = refusals.cannot_read;
        return false;
    case got::over_limit:
        report_input_over_limit(file_name_);
        code = refusals.too_large;
        return false;
    case got::line:
    case got::too_long: break;
    }
    if (number_ < INT16_MAX)
        ++number_;
    const size_t length = drop_line_end(line_.data(), end_);
    std::memcpy(copy_.data(), line_.data(), length + 1);
    comment_ = std::strpbrk(line_.data(), "#/;");
    if (what == got::too_long) {
        code = fault(refusals.line_too_long, refusals.copy, "line too long (more than %d characters)", longest_line);
        return false;
    }
    return true;
}

int32_t line_reader::fault(int32_t code, line_copy_at copy, const char *format, ...) const
{
    va_list args;
    va_start(args, format);
    vreader_fault(file_name_, number_, copy_.data(), copy, format, args);
    va_end(args);
    return code;
}

void line_reader::warning(line_copy_at copy, const char *format, ...) const
{
    va_list args;
    va_start(args, format);
    vreader_warning(file_name_, number_, copy_.data(), copy, format, args);
    va_end(args);
}
