// serialtest iterations: the byte-by-byte echo test of the link.
#include "serial/connection.h"
#include "serial/serial_test.h"
#include "shell/arguments.h"
#include "commands/commands.h"
#include "common/console.h"

void serialtest_command()
{
    if (connected != 1) {
        con_print("\a\aError: not Connected!\n");
        return;
    }
    const char *count_word = take_required_argument(WORD_DELIMITERS, "iteration");
    if (count_word == nullptr)
        return;
    serial_test(count_word);
}
