/*
 * Hands out the words of one line through a cursor that next_token moves forward, so each call
 * starts where the last one stopped.
 */
#include "commands/command_words.h"

#include "common/console.h"
#include "common/tokens.h"

char *command_words::next(const char *delimiters)
{
    return next_token(nullptr, delimiters, &cursor_);
}

char *command_words::required(const char *delimiters, const char *name)
{
    char *word = next(delimiters);
    if (word == nullptr)
        con_print("\a\aError: missing argument: %s\n", name);
    return word;
}
