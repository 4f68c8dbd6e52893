// serialtest iterations: the byte-by-byte echo test of the link.
#include "commands/arguments.h"
#include "commands/command_words.h"
#include "commands/commands.h"
#include "commands/session.h"
#include "common/console.h"
#include "device/connection.h"
#include "device/serial_test.h"

bool serialtest_command(session &, command_words &words)
{
    if (connected != 1) {
        con_print("\a\aError: not Connected!\n");
        return false;
    }
    const char *count_word = words.required(WORD_DELIMITERS, "iteration");
    if (count_word == nullptr)
        return false;
    return serial_test(count_word);
}
