#include "commands/download_messages.h"

#include "commands/port_faults.h"
#include "common/console.h"

void download_console::conf_sent()
{
    con_print("Downloading Configuration succeeded\n");
}

void download_console::rules_sent()
{
    con_print("Downloading Rules succeeded\n");
}

void show_packet_failure(const dwn_failure &failure)
{
    switch (failure.packet) {
    case DWN_PKT_NO_BUFFER:
        con_print("dwn_write_pkt: argument ptr pp is null\n");
        break;
    case DWN_PKT_TOO_SHORT:
        con_print("dwn_write_pkt: argument len < 5\n");
        break;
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
    switch (failure.file) {
    case DWN_FILE_NO_IMAGE:
        con_print("dwn_write_file: argument ptr bp is null\n");
        break;
    case DWN_FILE_EMPTY:
        con_print("dwn_write_file: argument len < 1\n");
        break;
    case DWN_FILE_PACKET_FAILED:
        show_packet_failure(failure);
        con_print("\a\aError: writing data pkt: %d\n", failure.packet);
        break;
    default:
        break;
    }
}

void show_download_failure(int32_t result, const dwn_failure &failure, const dwn_images &images)
{
    switch (result) {
    case DWN_CONF_HEADER_FAILED:
        show_packet_failure(failure);
        con_print("\a\aError: writing Configuration command failed: %d\n", failure.packet);
        break;
    case DWN_CONF_DATA_FAILED:
        show_file_failure(failure);
        con_print("\a\aError: writing Configuration file failed: %d\n", failure.file);
        break;
    case DWN_RULES_HEADER_FAILED:
        if (failure.rules_beyond_table) {
            con_print("\a\aInternal Error: rule count %d exceeds the table of %d!\n", images.rule_count,
                      images.rule_capacity);
        } else {
            show_packet_failure(failure);
            con_print("\a\aError: writing Rules command failed: %d\n", failure.packet);
        }
        break;
    case DWN_RULES_DATA_FAILED:
        show_file_failure(failure);
        con_print("\a\aError: writing Rules file failed: %d\n", failure.file);
        break;
    case DWN_FINISH_FAILED:
        show_packet_failure(failure);
        con_print("\a\aError: error writing finish pkt: %d\n", failure.packet);
        break;
    default:
        break;
    }
}
