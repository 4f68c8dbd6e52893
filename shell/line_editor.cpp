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

line_editor &editor_of(EditLine *e)
{
    void *self = nullptr;
    el_get(e, EL_CLIENTDATA, &self);
    return *static_cast<line_editor *>(self);
}

// What the interrupt handler needs stays in the file: a signal handler
// reaches no object. What the terminal in its line mode shows for the
// interrupt key ("^C"), and where; nothing when it shows nothing.
struct shown_interrupt {
    std::array<char, 2> text{};
    size_t length = 0;
    int fd = -1;
};
shown_interrupt interrupt_echo;
// What the interrupt did before the read began.
struct sigaction interrupt_before {};

void note_interrupt_echo(int in_fd, int out_fd)
{
    termios mode{};
    if (tcgetattr(in_fd, &mode) != 0 || (mode.c_lflag & ECHO) == 0 || (mode.c_lflag & ECHOCTL) == 0)
        return;
    const unsigned char key = mode.c_cc[VINTR];
    if (key == _POSIX_VDISABLE)
        return;
    if (key < 0x20 || key == 0x7f) {
        interrupt_echo.text = {'^', static_cast<char>(key == 0x7f ? '?' : key + '@')};
        interrupt_echo.length = 2;
    } else {
        interrupt_echo.text = {static_cast<char>(key), '\0'};
        interrupt_echo.length = 1;
    }
    interrupt_echo.fd = out_fd;
}

// The interrupt key during a read: the editor has given the terminal back
// to its line mode and passes the interrupt on. It ends the program as it
// would without the editor, shown as the terminal would show it.
void show_interrupt(int signal_number)
{
    if (interrupt_echo.length > 0) {
        // Nothing more could be shown if it failed.
        [[maybe_unused]] const ssize_t shown = write(interrupt_echo.fd, interrupt_echo.text.data(), interrupt_echo.length);
    }
    // On to what the interrupt did before the read: the default action,
    // or the handler that releases the port and then takes it.
    sigaction(signal_number, &interrupt_before, nullptr);
    std::raise(signal_number);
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

} // namespace

char *line_editor::prompt_of(EditLine *e)
{
    return editor_of(e).prompt_.data();
}

// The editor draws its prompt from the start of the row and counts the
// cursor's column from there; so the text already on the cursor's row
// becomes the prompt and is drawn again over itself. Only plain
// characters have known widths; anything else is left where it stands
// and the editor starts at the cursor.
void line_editor::take_prompt_from_screen()
{
    prompt_[0] = '\0';
    const char *line = con_current_line();
    if (line == nullptr)
        return;
    const size_t length = std::strlen(line);
    for (size_t i = 0; i < length; ++i)
        if (line[i] < 0x20 || line[i] > 0x7e)
            return;
    winsize size{};
    const size_t columns = ioctl(fileno(out_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    // A line wider than the terminal has wrapped: only its last row is
    // beside the cursor.
    const size_t on_row = length % columns;
    if (on_row == 0)
        return;
    std::memcpy(prompt_.data(), line + length - on_row, on_row);
    prompt_[on_row] = '\0';
    std::fputc('\r', out_);
}

// Reads one line with the editor: the line with its line end, or null at
// the end of the input (count 0) or after a read error (count -1).
const char *line_editor::edit_line(int *count)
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
    const locale_t program_locale = uselocale(terminal_locale_);
    // The terminal leaves its line mode before the prompt is drawn, so
    // that no key typed once it shows is echoed by the terminal as well.
    el_set(editor_, EL_PREP_TERM, 1);
    const char *line = el_gets(editor_, count);
    // An interrupt that the program ignores: the terminal in line mode
    // would drop the line typed so far; the editor starts a new one.
    while (line == nullptr && *count < 0 && errno == EINTR) {
        std::fputc('\n', out_);
        el_set(editor_, EL_PREP_TERM, 1);
        line = el_gets(editor_, count);
    }
    uselocale(program_locale);
    if (interrupt_ends)
        sigaction(SIGINT, &before, nullptr);
    return line;
}

void line_editor::take_typed_line(console_line kind)
{
    reading_ = kind;
    take_prompt_from_screen();
    int count = 0;
    const char *line = edit_line(&count);
    typed_.length = 0;
    typed_.taken = 0;
    if (line == nullptr || count <= 0) {
        typed_.input_ended = true;
        return;
    }
    // The editor has echoed the Enter.
    con_note_line_begun();
    int body = line[count - 1] == '\n' ? count - 1 : count;
    if (body > LINE_CAPACITY - 1)
        body = LINE_CAPACITY - 1;
    std::memcpy(typed_.text.data(), line, static_cast<size_t>(body));
    if (kind == console_line::command && body > 0) {
        typed_.text[static_cast<size_t>(body)] = '\0';
        HistEvent event;
        history(entered_lines_, &event, H_ENTER, typed_.text.data());
    }
    typed_.text[static_cast<size_t>(body)] = '\n';
    typed_.length = body + 1;
}

int line_editor::read_line(char *buffer, int size, console_line kind)
{
    if (typed_.taken == typed_.length && !typed_.input_ended)
        take_typed_line(kind);
    return read_text_from(typed_, buffer, size);
}

// Tab. In an answer it is a character like any other.
unsigned char line_editor::complete_at_cursor(EditLine *e, int)
{
    const line_editor &self = editor_of(e);
    if (self.reading_ != console_line::command)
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
        list_commands(word, self.out_);
    else
        list_file_names(word, self.out_);
    return CC_REDISPLAY;
}

bool line_editor::set_up(std::FILE *in, std::FILE *out)
{
    editor_ = el_init(PROGRAM_NAME, in, out, stderr);
    entered_lines_ = history_init();
    if (editor_ == nullptr || entered_lines_ == nullptr)
        return false;
    el_set(editor_, EL_CLIENTDATA, this);
    HistEvent event;
    history(entered_lines_, &event, H_SETSIZE, HISTORY_LINES);
    history(entered_lines_, &event, H_SETUNIQUE, 1);
    el_set(editor_, EL_EDITOR, "emacs");
    // The editor gives the terminal back to its line mode before an
    // interrupt or a stop takes its course.
    el_set(editor_, EL_SIGNAL, 1);
    el_set(editor_, EL_PROMPT, prompt_of);
    el_set(editor_, EL_HIST, history, entered_lines_);
    // The wide call keeps the names as given; the narrow one copies them
    // and never frees the copies.
    el_wset(editor_, EL_ADDFN, L"brindle-complete", L"Complete the command word or the file name", complete_at_cursor);
    el_set(editor_, EL_BIND, "^I", "brindle-complete", nullptr);
    el_wset(editor_, EL_ADDFN, L"brindle-delete-or-end", L"Delete the character under the cursor, or end the input",
            delete_or_end);
    el_set(editor_, EL_BIND, "^D", "brindle-delete-or-end", nullptr);
    // The operator's own settings, if any: $EDITRC or ~/.editrc.
    el_source(editor_, nullptr);
    return true;
}

bool line_editor::start(std::FILE *in, std::FILE *out)
{
    if (isatty(fileno(in)) == 0 || isatty(fileno(out)) == 0)
        return false;
    terminal_locale_ = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (terminal_locale_ == static_cast<locale_t>(nullptr))
        terminal_locale_ = LC_GLOBAL_LOCALE;
    const locale_t program_locale = uselocale(terminal_locale_);
    const bool ready = set_up(in, out);
    uselocale(program_locale);
    if (!ready) {
        if (editor_ != nullptr)
            el_end(editor_);
        if (entered_lines_ != nullptr)
            history_end(entered_lines_);
        editor_ = nullptr;
        entered_lines_ = nullptr;
        return false;
    }
    out_ = out;
    note_interrupt_echo(fileno(in), fileno(out));
    return true;
}

line_editor::~line_editor()
{
    if (editor_ != nullptr)
        el_end(editor_);
    if (entered_lines_ != nullptr)
        history_end(entered_lines_);
    if (terminal_locale_ != static_cast<locale_t>(nullptr) && terminal_locale_ != LC_GLOBAL_LOCALE)
        freelocale(terminal_locale_);
}
