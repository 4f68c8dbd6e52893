// connect com_port [baud]: a fresh connection with the version dialogue.
#include "commands/arguments.h"
#include "commands/command_words.h"
#include "commands/commands.h"
#include "commands/connecting.h"
#include "commands/session.h"
#include "common/console.h"
#include "common/numbers.h"

#include <array>

command_result connect_command(session &work, command_words &words)
{
    const char *port_word = words.required(WORD_DELIMITERS, "com_port");
    if (port_word == nullptr)
        return false;
    std::array<char, PORT_NAME_SIZE> port{};
    // parse_port prints its own refusal, so nothing more is printed on false; the name it writes
    // is the one every connect message shows.
    if (!parse_port(port_word, port.data(), port.size()))
        return false;
    const char *speed_word = words.next(WORD_DELIMITERS);
    // Without a speed word, the image's default applies; either way, the speed must be one of
    // host_baud_choices before any port is opened.
    int32_t speed = speed_word != nullptr ? read_decimal(speed_word) : default_link_speed(work.config);
    if (!check_host_speed(speed))
        return false;
    return connect_port(work.port, work.timing, port.data(), speed);
}
