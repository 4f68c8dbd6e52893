// The emulator's own options: each value is taken within its range and
// refused outside it in the same words. An option that passes lets the
// parse go on to --help (status 0); a refused one ends the run first.
#include "tests/support/program_run.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct option_case {
    const char *arguments;
    const char *refusal; // null: accepted
};

TEST(SimOptions, ValuesWithinTheirRangesOnly)
{
    const option_case cases[] = {
        // numbers of each width, at both ends of their ranges
        {"--dl-wait 1", nullptr},
        {"--dl-wait 0", "brindlesim: bad value for --dl-wait: 0\n"},
        {"--fw-prompt-noise 64", nullptr},
        {"--fw-prompt-noise 65", "brindlesim: bad value for --fw-prompt-noise: 65\n"},
        {"--wrong-byte 0xff", nullptr},
        {"--wrong-byte 256", "brindlesim: bad value for --wrong-byte: 256\n"},
        // a host speed is one of the line speeds, or 0 for any
        {"--speed 0", nullptr},
        {"--speed 110 --speed 14400 --speed 115200", nullptr},
        {"--speed 12345", "brindlesim: bad value for --speed: 12345\n"},
        {"--speed 10000000", "brindlesim: bad value for --speed: 10000000\n"},
        {"--speed -1", "brindlesim: bad value for --speed: -1\n"},
        {"--echo-stop 1000000000", nullptr},
        {"--echo-stop 1000000001", "brindlesim: bad value for --echo-stop: 1000000001\n"},
        {"--chatter 0", "brindlesim: bad value for --chatter: 0\n"},
        {"--fw-vanish 12x", "brindlesim: bad value for --fw-vanish: 12x\n"},
        {"--dl-silent", "brindlesim: bad value for --dl-silent: (none)\n"},
        // switches take no value: the word after one is an argument of its own
        {"--fw-no-prompt --fw-no-sync-ack --silent --flood --nul --line-speed", nullptr},
        {"--flood no", "brindlesim: unexpected argument: no\n"},
        {"--line-speed 1", "brindlesim: unexpected argument: 1\n"},
        {"--silent=no", "brindlesim: bad value for --silent: no\n"},
        {"--fw-no-prompt=", "brindlesim: bad value for --fw-no-prompt: \n"},
        {"--nul=yes", "brindlesim: bad value for --nul: yes\n"},
        // file names
        {"--dl-log log.txt --fw-out=records.hex", nullptr},
        {"--fw-log=", "brindlesim: bad value for --fw-log: \n"},
        {"--dl-rules-out", "brindlesim: bad value for --dl-rules-out: (none)\n"},
        {"--record", "brindlesim: --record needs a file\n"},
        {"--link=", "brindlesim: --link needs a path\n"},
        // the options with a value of their own form
        {"--fw-reply 3:0x15:2 --fw-silent 4", nullptr},
        {"--fw-reply 3", "brindlesim: bad value for --fw-reply: 3\n"},
        {"--fw-late 3:0 --fw-late 4:60000", nullptr},
        {"--fw-late 3", "brindlesim: bad value for --fw-late: 3\n"},
        {"--fw-late 3:60001", "brindlesim: bad value for --fw-late: 3:60001\n"},
        {"--dl-foreign 2:0x06", "brindlesim: bad value for --dl-foreign: 2:0x06\n"},
        {"--dl-echo none --version 2.9", nullptr},
        {"--no-such-option", "brindlesim: unknown option --no-such-option (see --help)\n"},
    };
    temp_folder dir;
    const std::string sim = shell_quoted(BRINDLESIM_PATH);
    for (const option_case &c : cases) {
        program_result run =
            run_shell("cd " + shell_quoted(dir.path()) + " && " + sim + " " + c.arguments + " --help", 30);
        if (c.refusal == nullptr) {
            EXPECT_EQ(run.status, 0) << c.arguments;
            EXPECT_EQ(run.output.rfind("Usage: brindlesim", 0), 0u) << c.arguments;
        } else {
            EXPECT_EQ(run.status, 2) << c.arguments;
            EXPECT_EQ(run.output, c.refusal) << c.arguments;
        }
    }
}

} // namespace
