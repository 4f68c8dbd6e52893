// The words of one command line, taken one at a time as the command asks
// for them: a word ends at a comma, blank or tab; a file name only at a
// comma or tab, so that it may hold blanks.
//
//   command_words words(line);              the line, changed in place
//   words.next(WORD_DELIMITERS)             the command word, then each argument
//   words.required(FILE_NAME_DELIMITERS, "file_name")
//                                           an argument that must be there
#pragma once

inline constexpr const char WORD_DELIMITERS[] = ", \t";
inline constexpr const char FILE_NAME_DELIMITERS[] = ",\t";

class command_words {
public:
    // Takes words from line, which must outlive this object; each word is
    // cut out of it by a terminator where its delimiter stood.
    explicit command_words(char *line) : cursor_(line) {}

    // The next word, or null when none is left. Leading delimiters are
    // skipped; one delimiter after the word is consumed.
    char *next(const char *delimiters);

    // The next word, or null after "\a\aError: missing argument: <name>"
    // when none is left.
    char *required(const char *delimiters, const char *name);

private:
    char *cursor_;
};
