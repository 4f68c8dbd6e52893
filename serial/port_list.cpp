/*
 * Orders port entries by name in natural order, where a run of digits compares by its numeric
 * value, and sorts them with a stable sort so names that compare equal keep their listing order.
 */
#include "serial/port_list.h"

#include <algorithm>

namespace {

bool is_digit_char(char c)
{
    return c >= '0' && c <= '9';
}

// Names in their natural order: a run of digits counts by its value, so
// ttyS2 comes before ttyS10 and COM9 before COM10.
bool name_before(const char *a, const char *b)
{
    while (*a != '\0' && *b != '\0') {
        if (is_digit_char(*a) && is_digit_char(*b)) {
            // Leading zeros are skipped, so "ttyS02" and "ttyS2" compare equal here.
            while (*a == '0')
                ++a;
            while (*b == '0')
                ++b;
            const char *a_end = a;
            const char *b_end = b;
            while (is_digit_char(*a_end))
                ++a_end;
            while (is_digit_char(*b_end))
                ++b_end;
            // With zeros skipped, the longer digit run is the larger number: "10" has two digits
            // against "9"'s one, so it comes after.
            if (a_end - a != b_end - b)
                return a_end - a < b_end - b;
            for (; a != a_end; ++a, ++b)
                if (*a != *b)
                    return *a < *b;
            continue;
        }
        if (*a != *b)
            return static_cast<unsigned char>(*a) < static_cast<unsigned char>(*b);
        ++a;
        ++b;
    }
    // Only a strict prefix sorts first ("COM" before "COM1"); equal names give false.
    return *a == '\0' && *b != '\0';
}

} // namespace

void sort_ports(std::vector<port_entry> &ports)
{
    std::stable_sort(ports.begin(), ports.end(), [](const port_entry &a, const port_entry &b) {
        return name_before(a.name.data(), b.name.data());
    });
}
