/*
 * Reads the port's event record: it finds the last write, and it gathers what reads received after
 * a given event until the next write, open or close closes that exchange.
 */
#include "fuzz/reply_check.h"

#include <algorithm>

namespace {

// Any of these three kinds ends the reply window that the read-gathering helpers scan.
bool ends_exchange(const port_event &event)
{
    return event.what == port_event::kind::write || event.what == port_event::kind::open ||
           event.what == port_event::kind::close;
}

} // namespace

ptrdiff_t last_write(const std::vector<port_event> &events)
{
    for (ptrdiff_t i = static_cast<ptrdiff_t>(events.size()) - 1; i >= 0; --i)
        if (events[static_cast<size_t>(i)].what == port_event::kind::write)
            return i;
    return -1;
}

std::string received_after(const std::vector<port_event> &events, ptrdiff_t after)
{
    std::string bytes;
    // With after at -1 (no write found), the scan starts from index 0.
    for (size_t i = static_cast<size_t>(after + 1); i < events.size() && !ends_exchange(events[i]); ++i)
        if (events[i].what == port_event::kind::read)
            bytes.append(events[i].bytes.begin(), events[i].bytes.end());
    return bytes;
}

std::string first_read_after(const std::vector<port_event> &events, ptrdiff_t after)
{
    for (size_t i = static_cast<size_t>(after + 1); i < events.size() && !ends_exchange(events[i]); ++i)
        if (events[i].what == port_event::kind::read)
            return std::string(events[i].bytes.begin(), events[i].bytes.end());
    return {};
}

bool is_write_of(const port_event &event, const std::string &text)
{
    // Sizes are compared first, so a write that only begins with the text does not match.
    return event.what == port_event::kind::write && event.bytes.size() == text.size() &&
           std::equal(event.bytes.begin(), event.bytes.end(), text.begin(),
                      [](uint8_t byte, char c) { return byte == static_cast<uint8_t>(c); });
}
