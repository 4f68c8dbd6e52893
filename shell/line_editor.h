// The operator's lines at a Linux terminal, read through a line editor
// (libedit): the usual editing keys, Up and Down through the lines
// entered in this run, Tab completion of the command word and of the
// file names that the command table marks. Nothing is kept between runs.
//
//   line_editor editor;                the shell owns it for the whole prompt
//   if (editor.start(in, out))         a terminal on both sides: the editor is set up
//       set_console_reader(&editor);   and reads the operator's lines from then on
#pragma once

#include "common/console_input.h"

#include <array>
#include <cstdio>
#include <locale.h>

typedef struct editline EditLine;
typedef struct history History;

class line_editor final : public console_reader {
public:
    // A terminal in its own line mode takes at most 4095 characters and
    // the line end; so does the editor.
    static constexpr int LINE_CAPACITY = 4096;

    line_editor() = default;
    line_editor(const line_editor &) = delete;
    line_editor &operator=(const line_editor &) = delete;
    ~line_editor();

    // When `in` and `out` are both a terminal, sets up the editor on them
    // and returns true; otherwise returns false and reads nothing.
    bool start(std::FILE *in, std::FILE *out);

    // Hands over what reading the typed line as text would: the same
    // pieces to buffers too small for it, the same line end, the same end
    // of the input (Ctrl-D on an empty line). Command lines enter the
    // history, answers to questions do not. What stands on the screen
    // before the read (the prompt or the question) is drawn again,
    // unchanged, as the editor's own prompt.
    int read_line(char *buffer, int size, console_line kind) override;

    // The line typed last, taken by the reads as they would take it from
    // a stream: piece by piece when their buffers are smaller.
    struct typed_line {
        std::array<char, LINE_CAPACITY> text{};
        int length = 0;
        int taken = 0;
        // Sticky, as the end of a stream is.
        bool input_ended = false;

        int take() { return taken < length ? static_cast<unsigned char>(text[taken++]) : EOF; }
        void give_back(int) { --taken; }
    };

private:
    bool set_up(std::FILE *in, std::FILE *out);
    void take_prompt_from_screen();
    const char *edit_line(int *count);
    void take_typed_line(console_line kind);
    static char *prompt_of(EditLine *e);
    static unsigned char complete_at_cursor(EditLine *e, int key);

    EditLine *editor_ = nullptr;
    History *entered_lines_ = nullptr;
    std::FILE *out_ = nullptr;
    // The terminal's character set: keys are read and lines handed over
    // in it. The program itself stays in the C locale.
    locale_t terminal_locale_ = static_cast<locale_t>(nullptr);
    console_line reading_ = console_line::command;
    std::array<char, 256> prompt_{};
    typed_line typed_;
};
