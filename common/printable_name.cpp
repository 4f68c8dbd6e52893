/*
 * Copies a name into a bounded buffer, writing each control character as a \xNN escape and
 * stopping before anything that would not fit whole.
 */
#include "common/printable_name.h"

#include "common/chars.h"

#include <cstdio>

size_t printable_name(const char *name, char *out, size_t size)
{
    if (out == nullptr || size == 0)
        return 0;
    size_t length = 0;
    for (const char *p = name; p != nullptr && *p != '\0'; ++p) {
        if (is_control_char(*p)) {
            // The escape needs four characters plus the terminator.
            if (length + 4 >= size)
                break;
            std::snprintf(out + length, 5, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(*p)));
            length += 4;
        } else {
            if (length + 1 >= size)
                break;
            out[length++] = *p;
        }
    }
    out[length] = '\0';
    return length;
}
