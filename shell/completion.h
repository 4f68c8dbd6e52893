// What the Tab key completes in a command line being typed: the command
// word, from the command table by the shell's own abbreviation rule, and
// the argument that the table marks as a file name, read with the same
// delimiters as the command reads it.
//
//   find_completion_target(typed)           which word ends at the cursor, and what it is
//   complete_command(word, &result)         a command word as far as it goes
//   complete_file_name(word, &result)       a file name as far as it goes
//   list_commands(word, out), list_file_names(word, out)   the candidates
#pragma once

#include <array>
#include <cstdio>

enum class completion_kind {
    nothing,      // the cursor is in no word that can be completed
    command_word, // the first word of the line
    file_name,    // the argument that the command's row marks as a file name
};

// The word being completed: what it is and where it starts in the text.
struct completion_target {
    completion_kind kind;
    int start;
};

// The word that ends at the end of `typed`, the line up to the cursor.
completion_target find_completion_target(const char *typed);

// What a word becomes.
struct completion {
    // How many names the word can become.
    int candidates;
    // The word completed as far as every candidate agrees; with a single
    // candidate also what follows it: a blank after a command word, a
    // slash after a folder, nothing after a file (a blank could belong
    // to a file name).
    std::array<char, 4096> text;
};

// The command names that the word abbreviates, case ignored.
void complete_command(const char *word, completion *result);

// The names in the word's folder (the working folder when it names none)
// that begin with the rest of it. Hidden names only when that rest begins
// with a dot; never names that hold a delimiter of file names, which the
// commands could not take.
void complete_file_name(const char *word, completion *result);

// Writes the candidates of a word to `out` on a line of their own,
// folders with their slash, control characters in names as \xNN.
void list_commands(const char *word, std::FILE *out);
void list_file_names(const char *word, std::FILE *out);
