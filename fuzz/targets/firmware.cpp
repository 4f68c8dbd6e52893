// The firmware loader dialogue on any device replies, with a small
// firmware file; the operator's Enter key is the end of the input.
//
// Input: the device script (fuzz/device_script.h). Whatever the replies,
// records go only to a loader that announced itself and acknowledged the
// sync and the identifier, and an update reported done had every record
// of the file acknowledged, in order.
#include "serial/firmware.h"
#include "fuzz/console_sink.h"
#include "fuzz/device_script.h"
#include "fuzz/firmware_file.h"
#include "fuzz/memory_file.h"
#include "fuzz/oracle.h"
#include "fuzz/reply_check.h"
#include "serial/connection.h"
#include "serial/serial_port.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<std::string> records;
int64_t clock_seconds = 0;

// A clock that moves a second at each look, the same in every run.
int64_t stepping_clock()
{
    return clock_seconds++;
}

constexpr uint8_t PROMPT = 0x05;
constexpr uint8_t ACKNOWLEDGE = 0x06;

bool holds(const std::string &bytes, uint8_t byte)
{
    return bytes.find(static_cast<char>(byte)) != std::string::npos;
}

// The bytes that reads received between the events at `from` and `to`.
std::string received_between(const std::vector<port_event> &events, size_t from, size_t to)
{
    std::string bytes;
    for (size_t i = from + 1; i < to && i < events.size(); ++i)
        if (events[i].what == port_event::kind::read)
            bytes.append(events[i].bytes.begin(), events[i].bytes.end());
    return bytes;
}

// Checks the record of the dialogue; returns how many records of the
// file the loader acknowledged.
size_t check_dialogue(const std::vector<port_event> &events)
{
    std::vector<size_t> opens;
    std::vector<size_t> writes;
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i].what == port_event::kind::open)
            opens.push_back(i);
        else if (events[i].what == port_event::kind::write)
            writes.push_back(i);
    }
    for (size_t w = 0; w + 1 < writes.size(); ++w)
        require(!events[writes[w]].failed, "the dialogue went on after a failed write");
    require(!opens.empty() && opens.size() <= 2,
            "the port opened other than once for the device and once for its loader");
    // Before the loader: the interrupt, then the reset command.
    require(!writes.empty() && is_write_of(events[writes[0]], "\x03\n"), "the device not interrupted first");
    if (writes.size() == 1)
        return 0;
    require(is_write_of(events[writes[1]], "reset\n"), "the reset command not second");
    if (opens.size() < 2) {
        require(writes.size() == 2, "the loader spoken to on the device's line");
        return 0;
    }
    const size_t reset = writes[1];
    require(reset < opens[1], "the reset command sent on the loader's line");
    if (writes.size() == 2)
        return 0;

    // The loader's part. The prompt is looked for in a window that can
    // hold a byte of the reset command's echo; any 0x05 from the device
    // since the reset command is taken for the prompt here.
    require(holds(received_between(events, reset, writes[2]), PROMPT), "the sync sent without the loader's prompt");
    require(is_write_of(events[writes[2]], "\x16"), "the loader's first byte is not the sync");
    if (writes.size() == 3)
        return 0;
    require(holds(received_after(events, static_cast<ptrdiff_t>(writes[2])), ACKNOWLEDGE),
            "the identifier sent without an acknowledged sync");
    require(is_write_of(events[writes[3]], "BrNdBx1.0"), "the identifier not sent right after the sync");
    if (writes.size() == 4)
        return 0;
    require(holds(received_after(events, static_cast<ptrdiff_t>(writes[3])), ACKNOWLEDGE),
            "records sent without an acknowledged identifier");

    size_t acknowledged = 0;
    int errors = 0;
    for (size_t w = 4; w < writes.size(); ++w) {
        require(acknowledged < records.size(), "more sent than the file's records");
        require(is_write_of(events[writes[w]], records[acknowledged]), "a record line out of order or changed");
        const std::string reply = first_read_after(events, static_cast<ptrdiff_t>(writes[w]));
        if (reply.size() == 1 && static_cast<uint8_t>(reply[0]) == ACKNOWLEDGE)
            ++acknowledged;
        else
            ++errors;
    }
    require(errors <= 10, "a record line sent after the tenth refusal or time-out");
    return acknowledged;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silence_console();
    const std::string text = firmware_file_text();
    target_file().fill(reinterpret_cast<const uint8_t *>(text.data()), text.size());
    records = firmware_file_records();
    firmware_clock = stepping_clock;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    device_script_start(data, size);
    clock_seconds = 0;
    connected = 0;
    const int32_t result = firmware_on("COM1", target_file().name());
    require(!port_is_open(), "the port left open after a firmware update");
    const size_t acknowledged = check_dialogue(port_events());
    require((result == FIRMWARE_OK) == (acknowledged == records.size()),
            result == FIRMWARE_OK ? "an update reported done with records unacknowledged"
                                  : "an update reported failed after every record was acknowledged");
    return 0;
}
