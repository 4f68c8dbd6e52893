// The firmware loader dialogue on any device replies, with a small
// firmware file that may change between its check and its sending; the
// operator's Enter key is the end of the input.
//
// Input: a byte that chooses what becomes of the file when the operator
// is asked for the Enter key (0: nothing; 1..127: one byte of it
// changed, the size kept; 128..255: cut to a part of it, and with a
// record added when the byte is odd), then the device script
// (fuzz/device_script.h). Whatever the replies, records go only to a
// loader that announced itself and acknowledged the sync and the
// identifier; an update reported done had every record of the checked
// file acknowledged, in order, and nothing else sent; a file whose size
// changed gets no record sent at all. A record send is acknowledged by
// its reply read, or, when that read got nothing and every earlier record
// send had exactly one byte read after it, by the first byte read after
// it before the next send.
#include "commands/firmware_update.h"
#include "common/console_input.h"
#include "fuzz/console_sink.h"
#include "fuzz/device_script.h"
#include "fuzz/firmware_file.h"
#include "fuzz/memory_file.h"
#include "fuzz/oracle.h"
#include "fuzz/reply_check.h"
#include "serial/serial_port.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<std::string> records;
std::string file_text;
int64_t clock_seconds = 0;

// What becomes of the file at the Enter key, and what became of it.
uint8_t file_change = 0;
bool file_changed = false;
bool size_changed = false;

// The changed file's content under the control byte.
std::string changed_text(uint8_t change)
{
    std::string text = file_text;
    if (change < 128) {
        const size_t at = (change - 1U) * text.size() / 127U;
        text[at] = text[at] == '0' ? '1' : '0';
        return text;
    }
    text.resize(static_cast<size_t>(change & 0x7E) * file_text.size() / 0x7E);
    if ((change & 1) != 0)
        text += ":10004000000102030405060708090A0B0C0D0E0F38\r\n";
    return text;
}

// The Enter key: the file changes as the control byte says, then the
// input ends (which lets the update go on).
int enter_key(char *buffer, int, console_line)
{
    buffer[0] = '\0';
    if (file_change != 0) {
        const std::string text = changed_text(file_change);
        target_file().fill(reinterpret_cast<const uint8_t *>(text.data()), text.size());
        file_changed = text != file_text;
        size_changed = text.size() != file_text.size();
    }
    return 0;
}

struct enter_key_reader final : console_reader {
    int read_line(char *buffer, int size, console_line kind) override { return enter_key(buffer, size, kind); }
};
enter_key_reader enter_key_input;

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

// What the loader got of the records.
struct records_sent {
    size_t acknowledged = 0; // record lines acknowledged
    size_t written = 0;      // record lines written
    bool diverged = false;   // a line written that was not the next record of the checked file
};

size_t count_of(const std::vector<port_event> &events, port_event::kind what)
{
    return static_cast<size_t>(
        std::count_if(events.begin(), events.end(), [what](const port_event &e) { return e.what == what; }));
}

// Checks the record of the dialogue.
records_sent check_dialogue(const std::vector<port_event> &events)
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
        return {};
    require(is_write_of(events[writes[1]], "reset\n"), "the reset command not second");
    if (opens.size() < 2) {
        require(writes.size() == 2, "the loader spoken to on the device's line");
        return {};
    }
    const size_t reset = writes[1];
    require(reset < opens[1], "the reset command sent on the loader's line");
    if (writes.size() == 2)
        return {};

    // The loader's part. The prompt is looked for in a window that can
    // hold a byte of the reset command's echo; any 0x05 from the device
    // since the reset command is taken for the prompt here.
    require(holds(received_between(events, reset, writes[2]), PROMPT), "the sync sent without the loader's prompt");
    require(is_write_of(events[writes[2]], "\x16"), "the loader's first byte is not the sync");
    if (writes.size() == 3)
        return {};
    require(holds(received_after(events, static_cast<ptrdiff_t>(writes[2])), ACKNOWLEDGE),
            "the identifier sent without an acknowledged sync");
    require(is_write_of(events[writes[3]], "BrNdBx1.0"), "the identifier not sent right after the sync");
    if (writes.size() == 4)
        return {};
    require(holds(received_after(events, static_cast<ptrdiff_t>(writes[3])), ACKNOWLEDGE),
            "records sent without an acknowledged identifier");

    records_sent sent;
    int errors = 0;
    // Whether every record send before this one had exactly one byte read
    // after it: then the first byte taken up after a send whose reply
    // window stayed empty is that send's reply.
    bool one_reply_each = true;
    for (size_t w = 4; w < writes.size(); ++w) {
        require(sent.acknowledged < records.size(), "more sent than the checked file's records");
        ++sent.written;
        // A change that keeps the size may go unseen until the record
        // that shows it, or until the end: the update must then fail.
        if (!is_write_of(events[writes[w]], records[sent.acknowledged])) {
            require(file_changed, "a record line out of order or changed");
            sent.diverged = true;
        }
        const std::string reply = first_read_after(events, static_cast<ptrdiff_t>(writes[w]));
        const std::string replies = received_after(events, static_cast<ptrdiff_t>(writes[w]));
        const bool in_time = reply.size() == 1 && static_cast<uint8_t>(reply[0]) == ACKNOWLEDGE;
        const bool taken_up =
            reply.empty() && one_reply_each && !replies.empty() && static_cast<uint8_t>(replies[0]) == ACKNOWLEDGE;
        if (in_time || taken_up)
            ++sent.acknowledged;
        else
            ++errors;
        one_reply_each = one_reply_each && replies.size() == 1;
    }
    require(errors <= 10, "a record line sent after the tenth refusal or time-out");
    return sent;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silence_console();
    file_text = firmware_file_text();
    records = firmware_file_records();
    set_console_reader(&enter_key_input);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    file_change = data[0];
    file_changed = false;
    size_changed = false;
    target_file().fill(reinterpret_cast<const uint8_t *>(file_text.data()), file_text.size());
    device_script_start(data + 1, size - 1);
    clock_seconds = 0;
    firmware_settings settings;
    settings.timing.clock_seconds = stepping_clock;
    const firmware_result result = update_firmware("COM1", target_file().name(), settings);
    const std::vector<port_event> &events = port_events();
    require(count_of(events, port_event::kind::open) == count_of(events, port_event::kind::close),
            "the port left open after a firmware update");
    const records_sent sent = check_dialogue(events);
    if (result == FIRMWARE_OK)
        require(sent.acknowledged == records.size() && !sent.diverged,
                "an update reported done without every checked record acknowledged");
    if (!file_changed)
        require(result == FIRMWARE_OK || sent.acknowledged < records.size(),
                "an update reported failed after every record was acknowledged");
    if (size_changed)
        require(sent.written == 0, "a record sent from a file whose size changed since its check");
    return 0;
}
