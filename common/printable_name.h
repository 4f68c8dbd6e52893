// A name as it is shown on the terminal: file names and the texts of
// devices can hold any byte, and a control character written raw can
// move the cursor, clear the screen or retitle the window.
#pragma once

#include <cstddef>
#include <cstdio>

// Copies `name` into `buffer` (of `size` bytes) with every control
// character (0x00-0x1F, a tab too, and 0x7F) written as \xNN; bytes from
// 0x80 up stay as they are. A name too long for the buffer is cut short
// there, never within an escape. Returns buffer.
inline const char *printable_name(const char *name, char *buffer, size_t size)
{
    if (buffer == nullptr || size == 0)
        return "";
    size_t at = 0;
    for (const char *p = name != nullptr ? name : ""; *p != '\0'; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte < 0x20 || byte == 0x7F) {
            if (at + 4 >= size)
                break;
            std::snprintf(buffer + at, size - at, "\\x%02X", byte);
            at += 4;
        } else {
            if (at + 1 >= size)
                break;
            buffer[at++] = *p;
        }
    }
    buffer[at] = '\0';
    return buffer;
}
