#include "shell/line_editor.h"

#include "common/console.h"
#include "common/console_input.h"
#include "common/text_reader.h"
#include "shell/completion.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <histedit.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The name under which the operator's editrc settings apply.
constexpr char PROGRAM_NAME[] = "brindlehost";
constexpr int HISTORY_LINES = 500;
// A terminal in its own line mode takes at most 4095 characters and the
// line end; so does the editor.
constexpr int LINE_CAPACITY = 4096;

EditLine *editor = nullptr;
History *entered_lines = nullptr;
std::FILE *editor_out = nullptr;
// The terminal's character set: keys are read and lines handed over in
// it. The program itself stays in the C locale.
locale_t terminal_locale = static_cast<locale_t>(nullptr);
console_line reading = console_line::command;
std::array<char, 256> prompt{};

// The line typed last, taken by the reads as they would take it from a
// stream: piece by piece when their buffers are smaller.
struct typed_line {
    std::array<char, LINE_CAPACITY> text{};
    int length = 0;
    int taken = 0;
    // Sticky, as the end of a stream is.
    bool input_ended = false;

    int take() { return taken < length ? static_cast<unsigned char>(text[taken++]) : EOF; }
    void give_back(int) { --taken; }
};
typed_line typed;

// What the terminal in its line mode shows for the interrupt key ("^C"),
// and where; nothing when it shows nothing.
std::array<char, 2> interrupt_echo{};
size_t interrupt_echo_length = 0;
int interrupt_echo_fd = -1;

char *editor_prompt(EditLine *)
{
    return prompt.data();
}

// The editor draws its prompt from the start of the row and counts the
// cursor's column from there; so the text already on the cursor's row
// becomes the prompt and is drawn again over itself. Only plain
// characters have known widths; anything else is left where it stands
// and the editor starts at the cursor.
void take_prompt_from_screen()
{
    prompt[0] = '\0';
    const char *line = con_current_line();
    if (line == nullptr)
        return;
    const size_t length = std::strlen(line);
    for (size_t i = 0; i < length; ++i)
        if (line[i] < 0x20 || line[i] > 0x7e)
            return;
    winsize size{};
    const size_t columns = ioctl(fileno(editor_out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    // A line wider than the terminal has wrapped: only its last row is
    // beside the cursor.
    const size_t on_row = length % columns;
    if (on_row == 0)
        return;
    std::memcpy(prompt.data(), line + length - on_row, on_row);
    prompt[on_row] = '\0';
    std::fputc('\r', editor_out);
}

void note_interrupt_echo(int in_fd, int out_fd)
{
    termios mode{};
    if (tcgetattr(in_fd, &mode) != 0 || (mode.c_lflag & ECHO) == 0 || (mode.c_lflag & ECHOCTL) == 0)
        return;
    const unsigned char key = mode.c_cc[VINTR];
    if (key == _POSIX_VDISABLE)
        return;
    if (key < 0x20 || key == 0x7f) {
        interrupt_echo = {'^', static_cast<char>(key == 0x7f ? '?' : key + '@')};
        interrupt_echo_length = 2;
    } else {
        interrupt_echo = {static_cast<char>(key), '\0'};
        interrupt_echo_length = 1;
    }
    interrupt_echo_fd = out_fd;
}

// What the interrupt did before the read began.
struct sigaction interrupt_before {};

// The interrupt key during a read: the editor has given the terminal back
// to its line mode and passes the interrupt on. It ends the program as it
// would without the editor, shown as the terminal would show it.
void show_interrupt(int signal_number)
{
    if (interrupt_echo_length > 0) {
        // Nothing more could be shown if it failed.
        [[maybe_unused]] const ssize_t shown = write(interrupt_echo_fd, interrupt_echo.data(), interrupt_echo_length);
    }
    // On to what the interrupt did before the read: the default action,
    // or the handler that releases the port and then takes it.
    sigaction(signal_number, &interrupt_before, nullptr);
    std::raise(signal_number);
}

// Reads one line with the editor: the line with its line end, or null at
// the end of the input (count 0) or after a read error (count -1).
const char *edit_line(int *count)
{
    struct sigaction before {};
    sigaction(SIGINT, nullptr, &before);
    const bool interrupt_ends = before.sa_handler != SIG_IGN;
    if (interrupt_ends) {
        interrupt_before = before;
        struct sigaction showing {};
        showing.sa_handler = show_interrupt;
        sigemptyset(&showing.sa_mask);
        sigaction(SIGINT, &showing, nullptr);
    }
    const locale_t program_locale = uselocale(terminal_locale);
    // The terminal leaves its line mode before the prompt is drawn, so
    // that no key typed once it shows is echoed by the terminal as well.
    el_set(editor, EL_PREP_TERM, 1);
    const char *line = el_gets(editor, count);
    // An interrupt that the program ignores: the terminal in line mode
    // would drop the line typed so far; the editor starts a new one.
    while (line == nullptr && *count < 0 && errno == EINTR) {
        std::fputc('\n', editor_out);
        el_set(editor, EL_PREP_TERM, 1);
        line = el_gets(editor, count);
    }
    uselocale(program_locale);
    if (interrupt_ends)
        sigaction(SIGINT, &before, nullptr);
    return line;
}

void take_typed_line(console_line kind)
{
    reading = kind;
    take_prompt_from_screen();
    int count = 0;
    const char *line = edit_line(&count);
    typed.length = 0;
    typed.taken = 0;
    if (line == nullptr || count <= 0) {
        typed.input_ended = true;
        return;
    }
    // The editor has echoed the Enter.
    con_note_line_begun();
    int body = line[count - 1] == '\n' ? count - 1 : count;
    if (body > LINE_CAPACITY - 1)
        body = LINE_CAPACITY - 1;
    std::memcpy(typed.text.data(), line, static_cast<size_t>(body));
    if (kind == console_line::command && body > 0) {
        typed.text[static_cast<size_t>(body)] = '\0';
        HistEvent event;
        history(entered_lines, &event, H_ENTER, typed.text.data());
    }
    typed.text[static_cast<size_t>(body)] = '\n';
    typed.length = body + 1;
}

int read_at_terminal(char *buffer, int size, console_line kind)
{
    if (typed.taken == typed.length && !typed.input_ended)
        take_typed_line(kind);
    return read_text_from(typed, buffer, size);
}

// Tab. In an answer it is a character like any other.
unsigned char complete_at_cursor(EditLine *e, int)
{
    if (reading != console_line::command)
        return el_insertstr(e, "\t") == 0 ? CC_REFRESH : CC_ERROR;

    const LineInfo *line = el_line(e);
    std::array<char, LINE_CAPACITY> before{};
    const size_t length = static_cast<size_t>(line->cursor - line->buffer);
    if (length >= before.size())
        return CC_ERROR;
    std::memcpy(before.data(), line->buffer, length);

    const completion_target target = find_completion_target(before.data());
    const char *word = before.data() + target.start;
    completion result{};
    if (target.kind == completion_kind::command_word)
        complete_command(word, &result);
    else if (target.kind == completion_kind::file_name)
        complete_file_name(word, &result);
    else
        return CC_ERROR;
    if (result.candidates == 0)
        return CC_ERROR;

    const size_t word_length = std::strlen(word);
    if (std::strlen(result.text.data()) > word_length) {
        // A command word may change case and is plain ASCII; a file name
        // keeps what was typed (it may hold multibyte characters) and
        // grows.
        if (target.kind == completion_kind::command_word) {
            el_deletestr(e, static_cast<int>(word_length));
            el_insertstr(e, result.text.data());
        } else {
            el_insertstr(e, result.text.data() + word_length);
        }
        return CC_REFRESH;
    }
    if (result.candidates == 1)
        return CC_REFRESH;
    if (target.kind == completion_kind::command_word)
        list_commands(word, editor_out);
    else
        list_file_names(word, editor_out);
    return CC_REDISPLAY;
}

// Ctrl-D: on an empty line the end of the input, shown as a terminal in
// line mode shows it (not at all); elsewhere it deletes the character
// under the cursor.
unsigned char delete_or_end(EditLine *e, int)
{
    const LineInfo *line = el_line(e);
    if (line->buffer == line->lastchar)
        return CC_EOF;
    if (line->cursor == line->lastchar)
        return CC_ERROR;
    el_cursor(e, 1);
    el_deletestr(e, 1);
    return CC_REFRESH;
}

bool set_up_editor(std::FILE *in, std::FILE *out)
{
    editor = el_init(PROGRAM_NAME, in, out, stderr);
    entered_lines = history_init();
    if (editor == nullptr || entered_lines == nullptr)
        return false;
    HistEvent event;
    history(entered_lines, &event, H_SETSIZE, HISTORY_LINES);
    history(entered_lines, &event, H_SETUNIQUE, 1);
    el_set(editor, EL_EDITOR, "emacs");
    // The editor gives the terminal back to its line mode before an
    // interrupt or a stop takes its course.
    el_set(editor, EL_SIGNAL, 1);
    el_set(editor, EL_PROMPT, editor_prompt);
    el_set(editor, EL_HIST, history, entered_lines);
    el_set(editor, EL_ADDFN, "brindle-complete", "Complete the command word or the file name", complete_at_cursor);
    el_set(editor, EL_BIND, "^I", "brindle-complete", nullptr);
    el_set(editor, EL_ADDFN, "brindle-delete-or-end", "Delete the character under the cursor, or end the input",
           delete_or_end);
    el_set(editor, EL_BIND, "^D", "brindle-delete-or-end", nullptr);
    // The operator's own settings, if any: $EDITRC or ~/.editrc.
    el_source(editor, nullptr);
    return true;
}

} // namespace

bool start_line_editor(std::FILE *in, std::FILE *out)
{
    if (isatty(fileno(in)) == 0 || isatty(fileno(out)) == 0)
        return false;
    terminal_locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (terminal_locale == static_cast<locale_t>(nullptr))
        terminal_locale = LC_GLOBAL_LOCALE;
    const locale_t program_locale = uselocale(terminal_locale);
    const bool ready = set_up_editor(in, out);
    uselocale(program_locale);
    if (!ready) {
        if (editor != nullptr)
            el_end(editor);
        if (entered_lines != nullptr)
            history_end(entered_lines);
        editor = nullptr;
        entered_lines = nullptr;
        return false;
    }
    editor_out = out;
    note_interrupt_echo(fileno(in), fileno(out));
    set_console_reader(read_at_terminal);
    return true;
}
