// The command line of the real program: help and version, refusals, and
// commands given with -e, which run as if typed and end the run at the
// first one that fails.
#include "commands/port_listing.h"
#include "common/text_reader.h"
#include "shell/options.h"
#include "tests/support/console_capture.h"
#include "tests/support/program_run.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

program_result run_with_args(const std::vector<std::string> &args, const std::string &input = "")
{
    return run_program(BRINDLEHOST_PATH, args, input);
}

// Standard error and standard output together, for the refusals.
program_result run_merged(const std::string &args)
{
    return run_program("/bin/sh", {"-c", std::string(BRINDLEHOST_PATH) + " " + args + " 2>&1"}, "");
}

std::string summary_text()
{
    // The start-up text holds the banner line, the summary and an empty line.
    std::string text = startup_text();
    text = text.substr(text.find('\n') + 1);
    return text.substr(0, text.size() - 1);
}

} // namespace

TEST(Options, HelpAndVersion)
{
    for (const char *help : {"-h", "--help"}) {
        program_result run = run_with_args({help});
        EXPECT_EQ(run.status, 0) << help;
        EXPECT_EQ(run.output.rfind("Usage: brindlehost [options]\n", 0), 0u) << run.output;
        for (const char *option :
             {"-e, --execute COMMAND", "-y, --yes", "-l, --list-ports", "-V, --version", "-h, --help", "  --  "})
            EXPECT_NE(run.output.find(option), std::string::npos) << option;
    }
    for (const char *version : {"-V", "--version"}) {
        program_result run = run_with_args({version});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, "brindlehost Version 2.83a\n");
    }
}

TEST(Options, WrongWordsAreRefusedWithStatusTwo)
{
    struct row {
        const char *args;
        const char *message;
    };
    const row rows[] = {
        {"-x", "unknown option -x"},
        {"-yx", "unknown option -x"},
        {"--frob", "unknown option --frob"},
        {"--yes=no", "option takes no value: --yes=no"},
        {"--list-ports=all", "option takes no value: --list-ports=all"},
        {"stray", "unexpected argument stray"},
        {"-- -y", "unexpected argument -y"},
        {"-e", "option needs a command: -e"},
        {"--execute", "option needs a command: --execute"},
    };
    for (const row &r : rows) {
        program_result run = run_merged(r.args);
        EXPECT_EQ(run.status, 2) << r.args;
        EXPECT_EQ(run.output, std::string("brindlehost: ") + r.message + " (see brindlehost --help)\n") << r.args;
    }
}

// A refused word is shown as typed, its control characters escaped, so
// that it cannot act on the terminal.
TEST(Options, RefusedWordsShowTheirControlCharactersEscaped)
{
    struct row {
        const char *arg;
        const char *message;
    };
    const row rows[] = {
        {"-\x1b]0;X\a", "unknown option -\\x1B"},
        {"--\x1b]0;X\a", "unknown option --\\x1B]0;X\\x07"},
        {"--yes=\x1b[2J", "option takes no value: --yes=\\x1B[2J"},
        {"stray\r", "unexpected argument stray\\x0D"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.message);
        // The word through a positional parameter, byte for byte.
        const program_result run =
            run_program("/bin/sh", {"-c", std::string(BRINDLEHOST_PATH) + " \"$1\" 2>&1", "sh", r.arg}, "");
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.output, std::string("brindlehost: ") + r.message + " (see brindlehost --help)\n");
    }
}

TEST(Options, WithoutCommandsTheConsoleIsAsEver)
{
    for (const std::vector<std::string> &args : {std::vector<std::string>{}, {"--"}}) {
        program_result run = run_with_args(args, "exit\n");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, startup_text() + "Command> ");
    }
}

TEST(Options, CommandsRunAsTypedUntilOneFails)
{
    const std::string good = write_temp_file("good.cfg", "call AB1Z\n");
    const std::string bad = write_temp_file("bad.cfg", "call AB1Z\nfrob 1\n");
    struct row {
        std::vector<std::string> args;
        std::string output;
        int status;
    };
    const std::vector<row> rows = {
        // Abbreviations and the repeat rule, as at the prompt.
        {{"-e", "he", "--execute=."}, summary_text() + summary_text(), 0},
        {{"-econfigure " + good, "-e", "exit", "-e", "help"}, "Configuration items processed 1\n", 0},
        // The first failure ends the run with its messages.
        {{"-e", "help", "-e", "bogus", "-e", "help"}, summary_text() + "\a\aError: unknown command: bogus\n", 1},
        {{"-e", "configure " + bad, "-e", "help"},
         "\a\aError: " + bad + "[2]: command frob invalid: frob 1\n\a\aError: Configuration processing failed\n",
         1},
        {{"-e", "d"}, "\a\aError: ambiguous command: d\n", 1},
        {{"-e", " ."}, "\a\aInternal Error: command 33 is invalid!\n", 1},
        {{"-e", "connect"}, "\a\aError: missing argument: com_port\n", 1},
        {{"-e", "connect 21"}, "\a\aError: invalid COM port number (1..20): 21\n", 1},
        {{"-e", "connect 1 110"}, "\a\aError: invalid baud rate: 110\n", 1},
        {{"-e", "disconnect"}, "\a\aError: not Connected!\n", 1},
        {{"-e", "baud 9600"}, "\a\aError: must be Connected before changing the Baud!\n", 1},
        {{"-e", "download"}, "\a\aError: not Connected!\n", 1},
        {{"-e", "serialtest 3"}, "\a\aError: not Connected!\n", 1},
        // An empty line and a line of delimiters do nothing and fail nothing.
        {{"-e", "", "-e", " , ", "-e", "exit"}, "", 0},
    };
    for (const row &r : rows) {
        program_result run = run_with_args(r.args);
        EXPECT_EQ(run.output, r.output) << r.args[1];
        EXPECT_EQ(run.status, r.status) << r.args[1];
    }
}

TEST(Options, EachCommandIsOneLineOrTheRunIsRefused)
{
    // Refused before anything runs: the first -e would print the summary.
    const std::string long_command = "help" + std::string(251, ' '); // 255 characters
    struct row {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<row> rows = {
        {{"-e", "help", "-e", "configure x\x1a", "-e", "help"},
         "argument 4: command holds the control character \\x1A"},
        {{"-e", "help", "-e", "help\nhelp"}, "argument 4: command holds a line end"},
        {{"-e", "help", "-ehelp\r\r"}, "argument 3: command holds the control character \\x0D"},
        {{"-e", "help", "--execute=he\rlp"}, "argument 3: command holds the control character \\x0D"},
        {{"-e", "help", "-e", "\x1b[2Jhelp"}, "argument 4: command holds the control character \\x1B"},
        {{"-e", "help", "-e", "help\x7f"}, "argument 4: command holds the control character \\x7F"},
        {{"-e", "help", "-e", "\x01"}, "argument 4: command holds the control character \\x01"},
        {{"-e", "help", "-e", long_command}, "argument 4: command longer than 254 characters"},
    };
    for (const row &r : rows) {
        std::vector<std::string> args = {"-c", std::string(BRINDLEHOST_PATH) + " \"$@\" 2>&1", "brindlehost"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        program_result run = run_program("/bin/sh", args, "");
        EXPECT_EQ(run.status, 2) << r.message;
        EXPECT_EQ(run.output, "brindlehost: " + r.message + " (see brindlehost --help)\n");
    }
}

TEST(Options, CommandsAreReadFromMemoryAsLinesOfTheirOwn)
{
    // A tab is a blank; a CR at the end (CR LF scripts) is dropped; 254
    // characters fill the line without spilling into another.
    const std::string longest = "help" + std::string(250, ' ');
    std::vector<std::string> words = {
        "brindlehost", "-e", "configure a\tb", "-econfigure c\r", "--execute=", "-e", longest, "-e", "\r"};
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    shell_options options;
    console_capture console;
    ASSERT_EQ(parse_options(static_cast<int>(words.size()), argv.data(), options, console.out()), options_outcome::run);
    const std::vector<std::string> expected = {"configure a\tb\n", "configure c\n", "\n", longest + "\n", "\n"};
    for (const std::string &line : expected) {
        char buffer[256];
        ASSERT_EQ(read_text_from(options.commands, buffer, sizeof buffer), static_cast<int>(line.size()));
        EXPECT_EQ(std::string(buffer), line);
    }
    char buffer[256];
    EXPECT_EQ(read_text_from(options.commands, buffer, sizeof buffer), 0);
    EXPECT_EQ(read_text_from(options.commands, buffer, sizeof buffer), 0);
    EXPECT_EQ(console.text(), "");
}

TEST(Options, OutputThatCannotBeWrittenFailsTheRun)
{
    struct row {
        const char *args;
        const char *input;
        int status;
    };
    const row rows[] = {
        {"-V", "", 1},
        {"--help", "", 1},
        {"-e dconfigure", "", 1},
        {"-e help -e exit", "", 1},
        {"", "help\nexit\n", 1},
        {"-y", "exit\n", 1},
        // What fails already keeps its status.
        {"", "", 1},
        {"-e bogus", "", 1},
        {"-x", "", 2},
    };
    for (const row &r : rows) {
        program_result run = run_program(
            "/bin/sh", {"-c", std::string(BRINDLEHOST_PATH) + " " + r.args + " >/dev/full 2>/dev/null"}, r.input);
        EXPECT_EQ(run.status, r.status) << r.args << " / " << r.input;
    }
    // The same runs with somewhere to write end well.
    for (const char *args : {"-V", "--help", "-e dconfigure", "-e help -e exit"})
        EXPECT_EQ(run_merged(std::string(args)).status, 0) << args;
}

TEST(Options, ListPortsPrintsThePortsOfThisMachine)
{
    // What the machine has is not known here: the program must say what
    // the listing says of the machine's own folders, in either form.
    console_capture console;
    const int status = print_serial_ports("/sys", "/dev", console.out());
    for (const char *option : {"-l", "--list-ports"}) {
        program_result run = run_with_args({option});
        EXPECT_EQ(run.status, status) << option;
        EXPECT_EQ(run.output, console.text()) << option;
    }
}
