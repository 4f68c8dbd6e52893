// The prompt at a terminal: the line editor, driven through a
// pseudo-terminal as an operator drives it. What the screen shows is
// compared with what a terminal in its own line mode would show for the
// same keys: the program's text with the typed lines echoed after the
// prompts.
#include "commands/arguments.h"
#include "commands/command_table.h"
#include "common/console.h"
#include "tests/support/console_capture.h"
#include "tests/support/program_run.h"
#include "tests/support/terminal_screen.h"
#include "tests/support/terminal_session.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

const std::string PROMPT = "Command> ";
// The editor draws the prompt again once it reads the keys; keys typed
// before that would be echoed by the terminal too, as for any program
// that reads ahead of its prompt.
const std::string READY = "\r" + PROMPT;
const std::string UP = "\x1b[A";
const std::string DOWN = "\x1b[B";
const std::string LEFT = "\x1b[D";
const std::string CTRL_C = "\x03";
const std::string CTRL_D = "\x04";

// The screen after the given bytes, as a terminal shows them.
std::string screen_of(const std::string &bytes, int columns = 80)
{
    terminal_screen screen(columns);
    screen.feed(bytes);
    EXPECT_EQ(screen.unknown(), "");
    return screen.text();
}

// What a terminal in line mode would show: the program's output with the
// operator's lines echoed, line feeds going out as CR LF.
std::string line_mode_screen(const std::string &transcript, int columns = 80)
{
    std::string bytes;
    for (char c : transcript)
        bytes += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return screen_of(bytes, columns);
}

std::string summary_text()
{
    return capture_output([] { command_summary(default_link_speed(default_config)); });
}

// Waits until the screen ends with the text: the line being edited is
// its last row.
bool screen_ends_with(terminal_session &host, const std::string &text)
{
    return host.wait_until([&text](const std::string &output) {
        const std::string screen = screen_of(output);
        return screen.size() >= text.size() && screen.compare(screen.size() - text.size(), text.size(), text) == 0;
    });
}

TEST(LineEditor, UpAndDownRecallTheLinesOfTheRun)
{
    terminal_session host(BRINDLEHOST_PATH);
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(host.wait_for(READY));
    // An empty line first: the prompt comes again on the next row.
    host.type("\r");
    ASSERT_TRUE(host.wait_for(READY));
    host.type("zork\r");
    ASSERT_TRUE(host.wait_for("unknown command: zork\r\n"));
    ASSERT_TRUE(host.wait_for(READY));
    host.type("plugh\r");
    ASSERT_TRUE(host.wait_for("unknown command: plugh\r\n"));
    ASSERT_TRUE(host.wait_for(READY));
    // Up, Up: the line before the last, run as typed.
    host.type(UP + UP + "\r");
    ASSERT_TRUE(host.wait_for("unknown command: zork\r\n"));
    ASSERT_TRUE(host.wait_for(READY));
    // The history is now zork, plugh, zork: Up, Up, Down comes back to zork.
    host.type(UP + UP + DOWN + "\r");
    ASSERT_TRUE(host.wait_for("unknown command: zork\r\n"));
    ASSERT_TRUE(host.wait_for(READY));
    // The repeat rule sees the recalled line as the previous one.
    host.type(".\r");
    ASSERT_TRUE(host.wait_for("unknown command: zork\r\n"));
    ASSERT_TRUE(host.wait_for(READY));
    host.type("x\r");
    terminal_end end = host.finish();
    EXPECT_EQ(end.status, 0);

    const std::string zork = "\a\aError: unknown command: zork\n";
    const std::string plugh = "\a\aError: unknown command: plugh\n";
    EXPECT_EQ(screen_of(host.output()),
              line_mode_screen(startup_text() + PROMPT + "\n" + PROMPT + "zork\n" + zork + PROMPT + "plugh\n" + plugh +
                               PROMPT + "zork\n" + zork + PROMPT + "zork\n" + zork + PROMPT + ".\n" + zork + PROMPT +
                               "x\n"));
}

TEST(LineEditor, TabCompletesTheCommandWordAndFileNames)
{
    // The test's own folder holds these three files only.
    write_temp_file("station.cfg", "call N0CALL\nssid 3\n");
    write_temp_file("station.rul", "");
    write_temp_file("other.txt", "");
    terminal_session host(BRINDLEHOST_PATH, {}, {}, test_folder());
    ASSERT_TRUE(host.wait_for(READY));

    // An ambiguous word lists what it could be and stays as it was.
    host.type("d\t");
    ASSERT_TRUE(screen_ends_with(host, "\ndconfigure  drules  deditpath  disconnect  download\nCommand> d"));
    host.type("\x15"); // Ctrl-U empties the line

    host.type("conf\t");
    ASSERT_TRUE(screen_ends_with(host, "\nCommand> configure"));
    // Two files begin with "st": Tab takes what they share.
    host.type("st\t");
    ASSERT_TRUE(screen_ends_with(host, "\nCommand> configure station."));
    host.type("c\t");
    ASSERT_TRUE(screen_ends_with(host, "\nCommand> configure station.cfg"));
    host.type("\r");
    ASSERT_TRUE(host.wait_for("Configuration items processed 2\r\n"));
    ASSERT_TRUE(host.wait_for(READY));
    host.type("x\r");
    EXPECT_EQ(host.finish().status, 0);

    const std::string screen = screen_of(host.output());
    EXPECT_NE(screen.find("\nCommand> d\ndconfigure  drules  deditpath  disconnect  download\nCommand> configure "
                          "station.cfg\nConfiguration items processed 2\nCommand> x"),
              std::string::npos)
        << screen;
}

TEST(LineEditor, LinesLongerThan255ArriveInTheSamePiecesAsFromAPipe)
{
    const std::string line(300, 'z');
    program_result piped = run_brindlehost(line + "\nx\n");
    ASSERT_EQ(piped.status, 0);
    // From the first message to the last prompt, with the line feeds a
    // terminal gets.
    std::string expected;
    for (char c : piped.output.substr(piped.output.find("\a\a")))
        expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
    ASSERT_NE(expected.find(std::string(254, 'z') + "\r\n" + PROMPT +
                            "\a\aError: unknown command: " + std::string(45, 'z') + "\r\n" + PROMPT),
              std::string::npos);

    terminal_session host(BRINDLEHOST_PATH);
    ASSERT_TRUE(host.wait_for(READY));
    host.type(line + "\r");
    // The second piece is handed over at once: the program's text runs on
    // without anything of the editor's in between.
    ASSERT_TRUE(host.wait_for(expected));
    ASSERT_TRUE(host.wait_for(READY));
    host.type("x\r");
    EXPECT_EQ(host.finish().status, 0);
}

TEST(LineEditor, AnswersKeepTheirPiecesAndStayOutOfTheHistory)
{
    // A narrow terminal: the question wraps, and the editor draws the
    // answer after it on its second row.
    terminal_session host(BRINDLEHOST_PATH, {}, {}, "", 30);
    const std::string question_ready = "\ry)? [n]: ";
    ASSERT_TRUE(host.wait_for(READY));
    host.type("f 1 missing.hex\r");
    ASSERT_TRUE(host.wait_for(question_ready));
    // The answer is read into 39 characters: its rest, "help", is read at
    // the next prompt and runs there.
    const std::string answer = "n" + std::string(38, '-') + "help";
    host.type(answer + "\r");
    ASSERT_TRUE(host.wait_for("will NOT be updated!\r\n" + PROMPT + "\r\n\t\tCommand Summary:"));
    ASSERT_TRUE(host.wait_for(READY));
    // Up gives the firmware command: neither the answer nor its rest was
    // a line typed at the prompt.
    host.type(UP + "\r");
    ASSERT_TRUE(host.wait_for(question_ready));
    host.type("n\r");
    ASSERT_TRUE(host.wait_for("will NOT be updated!\r\n"));
    ASSERT_TRUE(host.wait_for(READY));
    host.type("x\r");
    EXPECT_EQ(host.finish().status, 0);

    const std::string question = "\a\aWARNING! This will alter the Brindlebox firmware!\n"
                                 "Do you want to continue (n or y)? [n]: ";
    const std::string refusal = "Brindlebox Firmware will NOT be updated!\n";
    EXPECT_EQ(screen_of(host.output(), 30),
              line_mode_screen(startup_text() + PROMPT + "f 1 missing.hex\n" + question + answer + "\n" + refusal +
                                   PROMPT + summary_text() + PROMPT + "f 1 missing.hex\n" + question + "n\n" + refusal +
                                   PROMPT + "x\n",
                               30));
}

TEST(LineEditor, CtrlDEndsTheInputOnlyOnAnEmptyLine)
{
    terminal_session host(BRINDLEHOST_PATH);
    ASSERT_TRUE(host.wait_for(READY));
    // Within a line Ctrl-D deletes the character under the cursor.
    host.type("zorkk" + LEFT + CTRL_D + "\r");
    ASSERT_TRUE(host.wait_for("unknown command: zork\r\n"));
    ASSERT_TRUE(host.wait_for(READY));
    host.type(CTRL_D);
    terminal_end end = host.finish();
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.signal, 0);
    // As at a terminal in line mode: the end of the input shows nothing,
    // the program ends the line.
    EXPECT_EQ(screen_of(host.output()),
              line_mode_screen(startup_text() + PROMPT + "zork\n\a\aError: unknown command: zork\n" + PROMPT + "\n"));
}

TEST(LineEditor, CtrlCEndsTheProgramAndLeavesTheTerminalInLineMode)
{
    terminal_session host(BRINDLEHOST_PATH);
    ASSERT_TRUE(host.wait_for(READY));
    host.type("conf");
    ASSERT_TRUE(host.wait_for("conf"));
    host.type(CTRL_C);
    terminal_end end = host.finish();
    EXPECT_EQ(end.signal, SIGINT);
    EXPECT_EQ(end.status, -1);
    termios mode = host.settings();
    EXPECT_NE(mode.c_lflag & ICANON, 0u);
    EXPECT_NE(mode.c_lflag & ECHO, 0u);
    EXPECT_EQ(screen_of(host.output()), line_mode_screen(startup_text() + PROMPT + "conf^C"));
}

} // namespace
