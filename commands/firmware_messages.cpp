/*
 * Turns the result of a failed firmware update, with its failure record, into the operator's
 * console messages, one case per result in show_firmware_failure. Write failures go through
 * show_unwritten, which shows the port's own fault first and then names the write that failed. A
 * missing prompt, sync or identifier acknowledgement prints the two read counts and then the bytes
 * received. A changed file goes through show_changed, which picks the detail for each kind of
 * change and decides whether a newline must first close the open progress line.
 */
#include "commands/firmware_messages.h"

#include "commands/port_faults.h"
#include "common/console.h"
#include "common/printable_name.h"

#include <cstdio>

namespace {

// The message of a difference; `detail` (may be empty) tells what differs.
// Once the progress line has begun, the message starts a line of its own.
void report_changed(const firmware_file &file, bool after_progress, const char *detail = "")
{
    // The leading "\n" ends a progress line that is still open. `detail` follows the file name
    // directly, so the empty default gives "...changed since it was checked!".
    con_print("%s\a\aError: Firmware file %s changed since it was checked%s!\n", after_progress ? "\n" : "",
              shown_name(file.name).c_str(), detail);
}

void show_changed(const firmware_failure &failure, const firmware_file &file)
{
    // Holds the longest detail with room to spare; snprintf cuts anything longer short instead of
    // overrunning the array.
    std::array<char, 64> detail{};
    switch (failure.change) {
    // A change found before any record was sent comes before the progress line, so no newline is
    // needed.
    case firmware_change::before_records: report_changed(file, false); break;
    case firmware_change::record_too_many:
        std::snprintf(detail.data(), detail.size(), ": a record too many on line %lu", failure.line);
        report_changed(file, true, detail.data());
        break;
    case firmware_change::record_unsound:
        // The newline is printed here, ahead of the record's own fault report, so report_changed
        // is passed false to avoid a second line break.
        con_print("\n");
        inhex_report_fault(failure.record_fault, failure.record.data(), failure.line);
        report_changed(file, false);
        break;
    case firmware_change::records_missing:
        // For example, a file that ended after 120 of 300 records gives ": it ended after 120 of
        // its 300 records".
        std::snprintf(detail.data(), detail.size(), ": it ended after %d of its %d records",
                      static_cast<int>(failure.sent), static_cast<int>(failure.total));
        report_changed(file, true, detail.data());
        break;
    // A changed stamp and a change found at the end share one message with no detail.
    case firmware_change::stamp:
    case firmware_change::at_end: report_changed(file, true); break;
    }
}

void print_read_report(const firmware_failure &failure)
{
    // "char%s" gives "char" for exactly 1 and "chars" for every other count, 0 included.
    con_print("\nRead #1 got %d char%s\n", failure.first_read, failure.first_read == 1 ? "" : "s");
    con_print("Read #2 got %d char%s:\n", failure.rest_read, failure.rest_read == 1 ? "" : "s");
}

// The answer window, printable bytes as themselves, others in hex.
void print_answer_window(const firmware_failure &failure)
{
    // Covers the whole answer window. Bytes 0x20 to 0x7e are printable ASCII and appear as
    // themselves; the rest appear in brackets, so 0x0d prints as "[0d] ".
    for (const unsigned c : failure.answer) {
        if (c >= 0x20 && c <= 0x7e)
            con_print("%c ", c);
        else
            con_print("[%02x] ", c);
    }
    con_print("\n");
}

void show_unwritten(const firmware_failure &failure, const char *port_name)
{
    // The port layer's message comes first, then the line naming the write that failed.
    show_port_fault(failure.fault);
    switch (failure.unwritten) {
    case firmware_write::interrupt:
        con_print("\n\a\aError: wrote interrupt character, got error on port %s\n", port_name);
        break;
    case firmware_write::reset: con_print("\n\a\aError: wrote reset command, got error on port %s\n", port_name); break;
    case firmware_write::sync:
        // The words, FIRMSYNC included, stay as operators have always seen
        // them.
        con_print("\n\a\aError: wrote FIRMSYNC sync character, got error on port %s\n", port_name);
        break;
    case firmware_write::identifier:
        con_print("\n\a\aError: wrote %s identifier, got error on port %s\n", FIRMWARE_IDENTIFIER, port_name);
        break;
    case firmware_write::record:
        // A record line that could not be written: the words are odd (no
        // attention character is sent here), but operators and their
        // scripts know the message by them, so they stay as they are.
        con_print("\a\aError: wrote FIRMSYNC attention character, got error on port %s\n", port_name);
        break;
    }
}

} // namespace

void show_firmware_failure(firmware_result result, const firmware_failure &failure, const firmware_file &file,
                           const char *port_name)
{
    // Results with no case here, FIRMWARE_OK and FIRMWARE_PORT_LOST among them, print nothing.
    switch (result) {
    case FIRMWARE_PORT_NOT_OPENED:
        show_port_fault(failure.fault);
        con_print("\a\aError: could not open COM port %s\n", port_name);
        break;
    case FIRMWARE_NOT_WRITTEN:
    case FIRMWARE_IDENTIFIER_NOT_WRITTEN:
    // Three results share one handler, which tells the writes apart by failure.unwritten rather
    // than by the result.
    case FIRMWARE_RECORD_NOT_WRITTEN: show_unwritten(failure, port_name); break;
    case FIRMWARE_NO_PROMPT: {
        con_print("\n\a\aError: did not receive the Brindlebox Firmware prompt!\n");
        print_read_report(failure);
        // Every received byte is printed in hex, counted from the start of failure.answer. For
        // example, reads of 3 and 2 bytes print five values.
        const int32_t received = failure.first_read + failure.rest_read;
        for (int32_t i = 0; i < received; ++i)
            con_print("0x%02x ", static_cast<unsigned>(failure.answer[static_cast<size_t>(i)]));
        con_print("\n");
        break;
    }
    case FIRMWARE_NO_SYNC:
        con_print("\n\a\aError: did not synchronize with the Brindlebox!\n");
        print_read_report(failure);
        print_answer_window(failure);
        break;
    case FIRMWARE_IDENTIFIER_REFUSED:
        con_print("\n\a\aError: did not receive %s identifier acknowledgement!\n", FIRMWARE_IDENTIFIER_NAME);
        print_read_report(failure);
        print_answer_window(failure);
        break;
    case FIRMWARE_TOO_MANY_ERRORS:
        con_print("\n\a\aError: maximum Firmware updating errors (%d) encountered- aborting!\n", FIRMWARE_MAX_ERRORS);
        break;
    case FIRMWARE_LOADER_FULL:
        con_print("\n\a\aError: Firmware updating error: buffer full on Line %lu- aborting!\n", failure.line);
        break;
    case FIRMWARE_LOADER_FATAL:
        con_print("\n\a\aError: Firmware updating error: fatal on Line %lu- aborting!\n", failure.line);
        break;
    case FIRMWARE_FILE_CHANGED: show_changed(failure, file); break;
    default: break;
    }
}
