#include "commands/download_messages.h"

#include "commands/port_faults.h"
#include "common/console.h"

#include <array>

void download_console::conf_sent()
{
    con_print("Downloading Configuration succeeded\n");
}

void download_console::rules_sent()
{
    con_print("Downloading Rules succeeded\n");
}

namespace {

// A call refused for its arguments, before anything was sent: its result
// and what it says.
struct refusal {
    int32_t result;
    const char *text;
};

// The refusals name the calls and their arguments: odd words for an
// operator, but they stay as operators have always seen them.
constexpr std::array<refusal, 2> PACKET_REFUSALS = {{
    {DWN_PKT_NO_BUFFER, "dwn_write_pkt: argument ptr pp is null\n"},
    {DWN_PKT_TOO_SHORT, "dwn_write_pkt: argument len < 5\n"},
}};

constexpr std::array<refusal, 2> FILE_REFUSALS = {{
    {DWN_FILE_NO_IMAGE, "dwn_write_file: argument ptr bp is null\n"},
    {DWN_FILE_EMPTY, "dwn_write_file: argument len < 1\n"},
}};

// Shows the refusal of that result, if it is one of them.
bool show_refusal(const std::array<refusal, 2> &refusals, int32_t result)
{
    for (const refusal &row : refusals) {
        if (row.result == result) {
            con_put_text(row.text);
            return true;
        }
    }
    return false;
}

// A step of the download that failed and its message, after what failed
// beneath it: the image's data, or the step's one packet.
struct step_message {
    int32_t result;
    bool in_data;
    const char *format; // of the data's or the packet's result
};

// The words ("error writing finish pkt" too) stay as operators have always
// seen them.
constexpr std::array<step_message, 5> STEP_MESSAGES = {{
    {DWN_CONF_HEADER_FAILED, false, "\a\aError: writing Configuration command failed: %d\n"},
    {DWN_CONF_DATA_FAILED, true, "\a\aError: writing Configuration file failed: %d\n"},
    {DWN_RULES_HEADER_FAILED, false, "\a\aError: writing Rules command failed: %d\n"},
    {DWN_RULES_DATA_FAILED, true, "\a\aError: writing Rules file failed: %d\n"},
    {DWN_FINISH_FAILED, false, "\a\aError: error writing finish pkt: %d\n"},
}};

} // namespace

void show_packet_failure(const dwn_failure &failure)
{
    if (show_refusal(PACKET_REFUSALS, failure.packet))
        return;
    switch (failure.packet) {
    case DWN_PKT_WRITE_FAILED:
        show_port_fault(failure.fault);
        con_print("\a\aError: writing pkt\n");
        break;
    case DWN_PKT_NO_REPLY:
        con_print("\a\aError: reading ack or nak: %d\n", failure.received);
        break;
    case DWN_PKT_FOREIGN_REPLY:
        con_print("\a\aError: reading ack or nak: got 0x%02x\n", static_cast<unsigned>(failure.reply));
        break;
    default:
        break;
    }
}

void show_file_failure(const dwn_failure &failure)
{
    if (show_refusal(FILE_REFUSALS, failure.file))
        return;
    if (failure.file == DWN_FILE_PACKET_FAILED) {
        show_packet_failure(failure);
        con_print("\a\aError: writing data pkt: %d\n", failure.packet);
    }
}

void show_download_failure(dwn_download_result result, const dwn_failure &failure, const dwn_images &images)
{
    if (result == DWN_RULES_HEADER_FAILED && failure.rules_beyond_table) {
        con_print("\a\aInternal Error: rule count %d exceeds the table of %d!\n", images.rule_count,
                  images.rule_capacity);
        return;
    }
    for (const step_message &step : STEP_MESSAGES) {
        if (step.result != result)
            continue;
        if (step.in_data) {
            show_file_failure(failure);
            con_print(step.format, failure.file);
        } else {
            show_packet_failure(failure);
            con_print(step.format, failure.packet);
        }
    }
}
