// The operator's lines: commands at the prompt and answers to questions.
// They are read like any text line (read_text_line on con_in) unless the
// shell installs another reader, a line editor at a terminal for one.
//
//   set_console_reader(reader)      who reads them from now on (null: the plain reader)
//   read_console(buffer, size, kind)  one line, a command or an answer
//   read_answer, answered_yes       an answer, or whether it is yes
//   current_console_reader()        the reader installed
#pragma once

// What a line read from the operator is for.
enum class console_line {
    command, // a command line at the prompt
    answer,  // an answer to a question, or the Enter key awaited
};

// Who reads the operator's lines; the same contract as read_text_line:
// the count of characters stored, 0 at the end of the input.
using console_reader = int (*)(char *buffer, int size, console_line kind);

// Reads one line from the operator into buffer (size bytes).
int read_console(char *buffer, int size, console_line kind);

// Reads an answer into buffer; false when the input has ended.
bool read_answer(char *buffer, int size);

// Reads an answer into buffer: whether it begins with "y" or "Y". An
// input that has ended ends the question's line and is no.
bool answered_yes(char *buffer, int size);

// Installs a reader; null puts back the plain one.
void set_console_reader(console_reader reader);

// The reader installed now.
console_reader current_console_reader();
