// download: asks before sending images that were never read from a file
// (or whose last reading failed), runs the download dialogue with the
// working images and ends the connection afterwards, whatever the result
// (unless the command word never reached the port).
#include "commands/command_words.h"
#include "commands/commands.h"
#include "commands/download_messages.h"
#include "commands/port_faults.h"
#include "commands/session.h"
#include "common/console.h"
#include "common/console_input.h"
#include "config/device_config.h"
#include "device/download.h"
#include "rules/rule_entry.h"

#include <array>

namespace {

// Asks the question; false after "Download Aborted!" when the answer is no.
bool confirmed(const char *question)
{
    con_print("%s", question);
    // As large as a command line: a longer answer leaves its rest in the
    // input, as a command line does.
    std::array<char, 256> answer{};
    if (answered_yes(answer.data(), static_cast<int>(answer.size())))
        return true;
    con_print("\a\aDownload Aborted!\n");
    return false;
}

// The images exactly as they lie in memory: the configuration image and
// the rule table, of which the image's rule count is sent.
dwn_images working_images(const config_image &config, const rule_records &rules)
{
    return {reinterpret_cast<const uint8_t *>(&config),
            static_cast<int32_t>(sizeof config),
            reinterpret_cast<const uint8_t *>(rules.data()),
            config.rule_count,
            static_cast<int32_t>(rules.size()),
            static_cast<int32_t>(sizeof(rule_entry))};
}

} // namespace

command_result download_command(session &work, command_words &)
{
    // A reading that stopped at an error left the defaults and the lines
    // before the error in the image: neither the file nor the defaults.
    if (work.config_reading_failed) {
        if (!confirmed("\a\aWarning: Configuration file processing failed!\n"
                       "The Configuration holds only the lines before the error.\n"
                       "Do you want to use it? (yes|no) [no]: "))
            return false;
    } else if (!work.config_processed) {
        if (!confirmed("\a\aWarning: Configuration file has not yet been processed!\n"
                       "Do you want to use the Default Configuration? (yes|no) [no]: "))
            return false;
    }
    if (!work.rules_processed) {
        // The doubled blank in "Do you  want" stays as operators have always
        // seen it.
        if (!confirmed("\n\a\aWarning: Rules file has not yet been processed!\n"
                       "Do you  want to use the Implicit Rule only without specific rules?\n"
                       "(yes|no) [no]: "))
            return false;
    }
    const dwn_images images = working_images(work.config, work.rule_table);
    download_console console;
    dwn_failure failure;
    const dwn_download_result result = dwn_download(*work.port, work.timing, images, console, failure);
    if (result == DWN_PORT_LOST)
        return command_result::ended_by(failure.fault);
    if (result == DWN_COMMAND_NOT_WRITTEN) {
        show_port_fault(failure.fault);
        con_print("\a\aError: wrote Download command, got error on port %s\n", work.port->name());
        return false;
    }
    if (result != DWN_OK) {
        show_download_failure(result, failure, images);
        con_print("\a\aError: Download failed: %d\n", result);
    }
    work.port.reset();
    con_print("Disconnected\n");
    return result == DWN_OK;
}
