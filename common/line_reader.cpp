#include "common/line_reader.h"

#include "common/chars.h"
#include "common/console.h"
#include "common/printable_name.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

namespace {

// Whether a NUL byte among the bytes has more behind it than NULs and
// blanks; *seen tells whether they hold a NUL at all.
bool nul_before_text(const char *bytes, size_t count, bool *seen)
{
    const void *nul = std::memchr(bytes, '\0', count);
    *seen = nul != nullptr;
    if (nul == nullptr)
        return false;
    for (const char *p = static_cast<const char *>(nul); p < bytes + count; ++p)
        if (*p != '\0' && !is_blank(*p))
            return true;
    return false;
}

// What the rest of a long line holds for the readers.
enum class rest_kind {
    ignorable, // blanks, comment, NULs at the end
    text,      // something the readers would have had to read
    nul_inside // a NUL with more than NULs and blanks behind it
};

// Takes up the rest of a line after its first characters. `commented`:
// a comment began in them; `after_nul`: they hold a NUL.
rest_kind take_rest(input_source &source, bool commented, bool after_nul)
{
    for (;;) {
        const int c = source.take();
        if (c == EOF || c == '\n')
            return rest_kind::ignorable;
        if (c == END_OF_TEXT_MARK) {
            // The end of the text: every later reading ends here too.
            source.give_back(c);
            return rest_kind::ignorable;
        }
        const char ch = static_cast<char>(c);
        if (ch == '\0') {
            after_nul = true;
            continue;
        }
        if (is_blank(ch) || ch == '\r')
            continue;
        if (after_nul)
            return rest_kind::nul_inside;
        if (commented)
            continue;
        if (is_comment_char(ch)) {
            commented = true;
            continue;
        }
        return rest_kind::text;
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
    size_t text = static_cast<size_t>(count);
    const bool whole = count < size - 1 || line_[text - 1] == '\n';
    if (line_[text - 1] == '\n') {
        --text;
        if (end_ == line_end::carriage_return_and_line_feed && text > 0 && line_[text - 1] == '\r')
            --text;
    }
    // Without its line end; the readers see it up to its first NUL.
    line_[text] = '\0';
    length_ = text;
    bool nul = false;
    if (nul_before_text(line_.data(), text, &nul))
        return got::nul_inside;
    if (whole)
        return got::line;
    const bool commented = std::find_if(line_.data(), line_.data() + text, is_comment_char) != line_.data() + text;
    const rest_kind rest = take_rest(source_, commented, nul);
    if (source_.over_limit())
        return got::over_limit;
    switch (rest) {
    case rest_kind::ignorable: return got::line;
    case rest_kind::text: return got::too_long;
    case rest_kind::nul_inside: return got::nul_inside;
    }
    return got::too_long;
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
    case got::too_long:
    case got::nul_inside: break;
    }
    ++number_;
    // The whole line, NULs and what follows them included, for the
    // message that shows them.
    std::memcpy(copy_.data(), line_.data(), length_ + 1);
    comment_ = std::strpbrk(line_.data(), "#/;");
    if (what == got::too_long) {
        code = fault(refusals.line_too_long, refusals.copy, "line too long (more than %d characters)", longest_line);
        return false;
    }
    if (what == got::nul_inside) {
        code = refuse_nul(refusals);
        return false;
    }
    return true;
}

int32_t line_reader::refuse_nul(const reading_refusals &refusals) const
{
    return fault_showing(refusals.nul_inside, refusals.copy, std::string_view(copy_.data(), length_),
                         "control character \\x00 in the line");
}

int32_t line_reader::fault(int32_t code, line_copy_at copy, const char *format, ...) const
{
    va_list args;
    va_start(args, format);
    vreader_fault(file_name_, number_, copy_.data(), copy, format, args);
    va_end(args);
    return code;
}

int32_t line_reader::fault_showing(int32_t code, line_copy_at copy, std::string_view line, const char *format, ...) const
{
    va_list args;
    va_start(args, format);
    vreader_fault(file_name_, number_, line, copy, format, args);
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
