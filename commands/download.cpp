// download: asks before sending images that were never read from a file
// (or whose last reading failed), gives the device its download command,
// runs the transfer and ends the connection afterwards, whatever the
// result.
#include "device/download.h"
#include "commands/arguments.h"
#include "commands/command_words.h"
#include "commands/commands.h"
#include "commands/session.h"
#include "common/console.h"
#include "common/console_input.h"
#include "config/config_state.h"
#include "config/device_config.h"
#include "rules/rule_entry.h"
#include "device/connection.h"
#include "serial/serial_port.h"

namespace {

constexpr char DOWNLOAD_COMMAND_TEXT[] = "download\n";

// Asks the question; false after "Download Aborted!" when the answer is no.
bool confirmed(const char *question)
{
    con_print("%s", question);
    if (answered_yes(command_line, sizeof command_line))
        return true;
    con_print("\a\aDownload Aborted!\n");
    return false;
}

} // namespace

bool download_command(session &, command_words &)
{
    if (connected != 1) {
        con_print("\a\aError: not Connected!\n");
        return false;
    }
    // A reading that stopped at an error left the defaults and the lines
    // before the error in the image: neither the file nor the defaults.
    if (config_reading_failed != 0) {
        if (!confirmed("\a\aWarning: Configuration file processing failed!\n"
                       "The Configuration holds only the lines before the error.\n"
                       "Do you want to use it? (yes|no) [no]: "))
            return false;
    } else if (config_processed == 0) {
        if (!confirmed("\a\aWarning: Configuration file has not yet been processed!\n"
                       "Do you want to use the Default Configuration? (yes|no) [no]: "))
            return false;
    }
    if (rules_processed == 0) {
        if (!confirmed("\n\a\aWarning: Rules file has not yet been processed!\n"
                       "Do you  want to use the Implicit Rule only without specific rules?\n"
                       "(yes|no) [no]: "))
            return false;
    }
    if (write_port(port_name, DOWNLOAD_COMMAND_TEXT, sizeof DOWNLOAD_COMMAND_TEXT - 1) < 0) {
        con_print("\a\aError: wrote Download command, got error on port %s\n", port_name);
        return false;
    }
    const dwn_images images{reinterpret_cast<const uint8_t *>(&device_config),
                            static_cast<int32_t>(sizeof device_config),
                            reinterpret_cast<const uint8_t *>(rule_table.data()),
                            device_config.rule_count,
                            rule_limit,
                            static_cast<int32_t>(sizeof(rule_entry))};
    int32_t result = dwn_download(images);
    if (result != DWN_OK)
        con_print("\a\aError: Download failed: %d\n", result);
    disconnect_device();
    con_print("Disconnected\n");
    return result == DWN_OK;
}
