// Whole sessions of the command loop, compared byte for byte.
#include "commands/arguments.h"
#include "commands/command_table.h"
#include "common/console.h"
#include "tests/support/console_capture.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string PROMPT = "Command> ";

std::string session(const std::string &input)
{
    return run_shell_in_process(input).output;
}

TEST(Session, StartupBannerAndSummary)
{
    program_result r = run_shell_in_process("x\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, startup_text() + PROMPT);
    // The pieces that are easy to get subtly wrong, spelled out.
    EXPECT_NE(r.output.find("Brindlebox PC Host Digi Utility Version 2.83a\n\n\t\tCommand Summary:\n"),
              std::string::npos);
    EXPECT_NE(r.output.find("Brindlebox\n\t\t\t\tonce connected. Default [ ]\n"), std::string::npos);
    EXPECT_NE(r.output.find("optional baud\n\t\t\t\t(8 bits No Parity 1 Stop)\n"), std::string::npos);
    // "%-10s Valid" with an empty text: ten blanks of the field and one more.
    EXPECT_NE(r.output.find("\n           Valid Baud Rates:\t4800 9600 [19200] 38400 57600 \n"
                            "configure  file_name"),
              std::string::npos);
    EXPECT_EQ(r.output.find("quit"), r.output.find("quit, x)"));
}

TEST(Session, HelpPrintsTheSummaryAgain)
{
    std::string summary = startup_text();
    summary = summary.substr(summary.find("\n\t\tCommand Summary:"));
    summary.pop_back(); // the empty line is printed at start-up only
    for (const char *word : {"help", "?", "HELP", "Help", "he"})
        EXPECT_EQ(session(std::string(word) + "\nx\n"), startup_text() + PROMPT + summary + PROMPT) << word;
}

TEST(Session, UnknownAndAmbiguousCommands)
{
    EXPECT_EQ(session("helpme\nc\nd\ncon\nx\n"), startup_text() + PROMPT + "\a\aError: unknown command: helpme\n" +
                                                     PROMPT + "\a\aError: ambiguous command: c\n" + PROMPT +
                                                     "\a\aError: ambiguous command: d\n" + PROMPT +
                                                     "\a\aError: ambiguous command: con\n" + PROMPT);
}

// The word as typed is shown, its control characters escaped: an escape
// sequence or a bell in it must not act on the operator's terminal.
TEST(Session, AnUnknownWordShowsItsControlCharactersEscaped)
{
    const program_result r = run_brindlehost("\x1b]0;TITLE\a\nhe\x7f\x08lp\nx\n");
    EXPECT_EQ(r.output, startup_text() + PROMPT + "\a\aError: unknown command: \\x1B]0;TITLE\\x07\n" + PROMPT +
                            "\a\aError: unknown command: he\\x7F\\x08lp\n" + PROMPT);
}

TEST(Session, RepeatRule)
{
    const std::string invalid33 = "\a\aInternal Error: command 33 is invalid!\n";
    const std::string unknown = "\a\aError: unknown command: zork\n";
    const std::string no_file = "\a\aError: cannot open no such file\n\a\aError: Configuration processing failed\n";
    const std::string not_connected = "\a\aError: not Connected!\n";
    struct repeat_case {
        const char *input;
        std::string expected_after_startup;
    } cases[] = {
        // "." as the first line: the previous line is empty, nothing happens.
        {".\nx\n", PROMPT + PROMPT},
        // A blank and then a dot reaches the dispatch as the word ".".
        {" .\nx\n", PROMPT + invalid33 + PROMPT},
        {",.\nx\n", PROMPT + invalid33 + PROMPT},
        // ".anything" repeats the previous line; the repeat is not echoed.
        {"zork\n.\n.anything else\nx\n", PROMPT + unknown + PROMPT + unknown + PROMPT + unknown + PROMPT},
        // An empty line changes nothing: "." still repeats the line before it.
        {"zork\n\n.\nx\n", PROMPT + unknown + PROMPT + PROMPT + unknown + PROMPT},
        // A line of only delimiters becomes the previous line.
        {"zork\n ,\t\n.\nx\n", PROMPT + unknown + PROMPT + PROMPT + PROMPT},
        // Repeating " ." repeats the internal error.
        {" .\n.\nx\n", PROMPT + invalid33 + PROMPT + invalid33 + PROMPT},
        // A failed command repeats whole, though taking its words cut the
        // line it was read into; so does one its connection check refused.
        {"configure\tno such file,more\n.\nx\n", PROMPT + no_file + PROMPT + no_file + PROMPT},
        {"serialtest 5\n.\nx\n", PROMPT + not_connected + PROMPT + not_connected + PROMPT},
    };
    for (const repeat_case &c : cases)
        EXPECT_EQ(session(c.input), startup_text() + c.expected_after_startup) << c.input;
}

TEST(Session, ExitAliasesAndEndOfInput)
{
    for (const char *word : {"exit", "quit", "x", "e", "q", "EXIT", "ex"}) {
        program_result r = run_shell_in_process(std::string(word) + "\nhelp\n");
        EXPECT_EQ(r.status, 0) << word;
        EXPECT_EQ(r.output, startup_text() + PROMPT) << word;
    }
    program_result r = run_shell_in_process("zork\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, startup_text() + PROMPT + "\a\aError: unknown command: zork\n" + PROMPT + "\n");
    r = run_shell_in_process("");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, startup_text() + PROMPT + "\n");
}

TEST(Session, LongLinesAreReadInPiecesOf255)
{
    // A 300-character word: the first 255 characters form a line and lose
    // their last one; the other 45 are read at the next prompt.
    std::string word(300, 'z');
    EXPECT_EQ(session(word + "\nx\n"), startup_text() + PROMPT +
                                           "\a\aError: unknown command: " + std::string(254, 'z') + "\n" + PROMPT +
                                           "\a\aError: unknown command: " + std::string(45, 'z') + "\n" + PROMPT);
    // The piece boundary cuts "xhelp": the 255th character, x, is lost, so
    // the first piece is blank and the exit never happens; help follows.
    std::string summary = startup_text();
    summary = summary.substr(summary.find("\n\t\tCommand Summary:"));
    summary.pop_back();
    EXPECT_EQ(session(std::string(254, ' ') + "xhelp\nx\n"), startup_text() + PROMPT + PROMPT + summary + PROMPT);
    // A last line without a line end loses its last character too.
    program_result r = run_shell_in_process("zork!");
    EXPECT_EQ(r.output, startup_text() + PROMPT + "\a\aError: unknown command: zork\n" + PROMPT + "\n");
    EXPECT_EQ(r.status, 1);
}

TEST(Session, InProcessRunLeavesTheConsoleStreamsAsTheyWere)
{
    // The session's own files are closed after the run; the console must
    // not be left pointing at them.
    std::FILE *in = con_in;
    std::FILE *out = con_out;
    run_shell_in_process("x\n");
    EXPECT_EQ(con_in, in);
    EXPECT_EQ(con_out, out);
}

TEST(Session, CarriageReturnLineEnds)
{
    program_result r = run_shell_in_process("zork\r\n.\r\n\r\nx\r\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, startup_text() + PROMPT + "\a\aError: unknown command: zork\n" + PROMPT +
                            "\a\aError: unknown command: zork\n" + PROMPT + PROMPT);
    // A carriage return that is not part of a line end stays in the line
    // (and shows escaped in the message).
    EXPECT_EQ(session("zo\rrk\nx\n"), startup_text() + PROMPT + "\a\aError: unknown command: zo\\x0Drk\n" + PROMPT);
}

TEST(Session, CtrlZEndsTheInput)
{
    // As text-mode reading does on Windows: the text before Ctrl-Z is the
    // last line, and the input has ended (status 1) although more follows.
    program_result r = run_shell_in_process("zork\r\nhelp\x1ax\nx\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, startup_text() + PROMPT + "\a\aError: unknown command: zork\n" + PROMPT +
                            capture_output([] { command_summary(default_link_speed(default_config)); }) + PROMPT + "\n");
}

TEST(Session, HostileInputNeverBreaksTheLoop)
{
    // A NUL byte ends the text of a line where it stands.
    std::string nul_first("\0zork\n", 6);
    std::string nul_inside("zo\0rk\n", 6);
    std::string nul_line_end("\0\n", 2);
    EXPECT_EQ(session(nul_first + "x\n"), startup_text() + PROMPT + PROMPT);
    EXPECT_EQ(session(nul_inside + "x\n"), startup_text() + PROMPT + "\a\aError: unknown command: zo\n" + PROMPT);
    EXPECT_EQ(session(nul_line_end + ".\nx\n"), startup_text() + PROMPT + PROMPT + PROMPT);
    // 8-bit bytes are just characters of an unknown word.
    EXPECT_EQ(session("\xff\xfe\x80 help\nx\n"),
              startup_text() + PROMPT + "\a\aError: unknown command: \xff\xfe\x80\n" + PROMPT);
    // A 5000-character first word arrives in pieces, each an unknown command.
    std::string word(5000, 'w');
    std::string out = session(word + "\nx\n");
    std::string expected = startup_text();
    for (int left = 5000; left > 0; left -= 255) {
        int piece = left >= 255 ? 254 : left;
        expected += PROMPT + "\a\aError: unknown command: " + std::string(piece, 'w') + "\n";
    }
    expected += PROMPT;
    EXPECT_EQ(out, expected);
}

TEST(Session, RealProcessStatusesAndBytes)
{
    program_result r = run_brindlehost("help me\n .\nquit\n");
    std::string summary = startup_text();
    summary = summary.substr(summary.find("\n\t\tCommand Summary:"));
    summary.pop_back();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output,
              startup_text() + PROMPT + summary + PROMPT + "\a\aInternal Error: command 33 is invalid!\n" + PROMPT);
    r = run_brindlehost("");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, startup_text() + PROMPT + "\n");
}

} // namespace
