// firmware com_port file_name: replaces the device's firmware from an
// Intel HEX file, after the operator has confirmed.
#include "commands/arguments.h"
#include "commands/command_words.h"
#include "commands/commands.h"
#include "commands/firmware_update.h"
#include "commands/session.h"
#include "common/console.h"
#include "common/console_input.h"
#include "common/device_protocol.h"
#include "serial/port_name.h"
#include "serial/serial_port.h"

#include <array>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

bool console_is_terminal()
{
#ifdef _WIN32
    return _isatty(_fileno(con_out)) != 0;
#else
    return isatty(fileno(con_out)) != 0;
#endif
}

// A log of an -e run gets whole progress lines; a terminal keeps the one
// line drawn over itself. The session's timing goes with the update.
firmware_settings settings_for(const session &work)
{
    const command_run &run = work.run;
    firmware_settings settings;
    settings.timing = work.timing;
    if (run.scripted && !console_is_terminal())
        settings.progress = firmware_progress_style::lines;
    return settings;
}

} // namespace

command_result firmware_command(session &work, command_words &words)
{
    const char *port_word = words.next(WORD_DELIMITERS);
    if (port_word == nullptr) {
        con_print("\a\aError: missing arguments: com_port file_name\n");
        return false;
    }
    std::array<char, PORT_NAME_SIZE> port{};
    if (!parse_port(port_word, port.data(), port.size()))
        return false;
    const char *name = words.required(FILE_NAME_DELIMITERS, "file_name");
    if (name == nullptr)
        return false;
    if (resolve_port_name(port.data()).kind == port_kind::raw_tcp) {
        // The loader runs at 19200, which a raw stream cannot set: a server
        // at another speed would leave the device waiting in its loader.
        con_print("\a\aWarning: port %s is a raw TCP port, whose server keeps its own line speed: the update works "
                  "only when it runs at %d\n",
                  port.data(), static_cast<int>(FIRMWARE_SPEED));
    }
    std::array<char, 256> file_name{};
    std::snprintf(file_name.data(), file_name.size(), "%s", name);

    con_print("\a\aWARNING! This will alter the Brindlebox firmware!\nDo you want to continue (n or y)? [n]: ");
    // A longer answer leaves its rest in the input for the next prompt.
    std::array<char, 40> answer{};
    if (!answered_yes(answer.data(), static_cast<int>(answer.size()))) {
        con_print("Brindlebox Firmware will NOT be updated!\n");
        return false;
    }
    port_fault final_fault{};
    const firmware_result result = update_firmware(port.data(), file_name.data(), settings_for(work), final_fault);
    if (result == FIRMWARE_PORT_LOST)
        return command_result::ended_by(final_fault);
    if (result != FIRMWARE_OK) {
        con_print("Error: Firmware update failed!\n\tTry again!\n");
        return false;
    }
    con_print("\a\aFirmware update succeeded!\n\nDon't forget to Configure Operating Parameters, Process Rules\n"
              "and Download these to the Brindlebox!\n");
    return true;
}
