#include "common/reader_fault.h"

#include "common/console.h"
#include "common/printable_name.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

// Appends bytes to the message being put together, as many as fit.
struct message_text {
    std::array<char, 4096> bytes{};
    size_t length = 0;

    void append(const char *text, size_t count)
    {
        const size_t room = bytes.size() - length;
        const size_t taken = count < room ? count : room;
        std::memcpy(bytes.data() + length, text, taken);
        length += taken;
    }
    void append(const char *text) { append(text, std::strlen(text)); }

    // Appends text with its control characters escaped (printable_name),
    // so that a byte of the file or of its name shows instead of acting
    // on the terminal. A NUL byte is kept as it is, or with nul_escaped
    // shown as \x00 like the others.
    void append_shown(const char *text, size_t count, bool nul_escaped = false)
    {
        std::array<char, 256> piece{};
        std::array<char, 4 * 256> shown{};
        size_t at = 0;
        while (at < count) {
            if (text[at] == '\0') {
                if (nul_escaped)
                    append("\\x00");
                else
                    append(text + at, 1);
                ++at;
                continue;
            }
            const void *nul = std::memchr(text + at, '\0', count - at);
            size_t length = nul != nullptr ? static_cast<size_t>(static_cast<const char *>(nul) - (text + at)) : count - at;
            if (length > piece.size() - 1)
                length = piece.size() - 1;
            std::memcpy(piece.data(), text + at, length);
            piece[length] = '\0';
            append(shown.data(), printable_name(piece.data(), shown.data(), shown.size()));
            at += length;
        }
    }
    void append_shown(const char *text) { append_shown(text, std::strlen(text)); }
};

void vreader_message(const char *kind, const char *file_name, int line_number, std::string_view line,
                     line_copy_at copy, const char *format, va_list args)
{
    message_text message;
    std::array<char, 32> number{};
    std::snprintf(number.data(), number.size(), "[%d]: ", line_number);
    message.append(kind);
    message.append_shown(file_name);
    message.append(number.data());
    // The reader's own text may hold a NUL byte (a "%c" of the character
    // after a '-' at the end of a line): it is shown as it is.
    std::array<char, 2048> own{};
    const int own_length = std::vsnprintf(own.data(), own.size(), format, args);
    if (own_length > 0)
        message.append_shown(own.data(), static_cast<size_t>(own_length) < own.size() ? static_cast<size_t>(own_length)
                                                                                       : own.size() - 1);
    switch (copy) {
    case line_copy_at::none: break;
    case line_copy_at::after_colon: message.append(": "); break;
    case line_copy_at::own_line: message.append(":\n"); break;
    case line_copy_at::next_line: message.append("\n"); break;
    }
    if (copy != line_copy_at::none)
        message.append_shown(line.data(), line.size(), true);
    message.append("\n");
    con_write(message.bytes.data(), message.length);
}

} // namespace

void vreader_fault(const char *file_name, int line_number, std::string_view line, line_copy_at copy,
                   const char *format, va_list args)
{
    vreader_message("\a\aError: ", file_name, line_number, line, copy, format, args);
}

void vreader_warning(const char *file_name, int line_number, std::string_view line, line_copy_at copy,
                     const char *format, va_list args)
{
    vreader_message("\a\aWarning: ", file_name, line_number, line, copy, format, args);
}
