/*
 * Cuts tokens in place, one for each call, with the cursor keeping the place between calls.
 */
#include "common/tokens.h"

#include <cstring>

char *next_token(char *text, const char *delimiters, char **cursor)
{
    char *p = text != nullptr ? text : *cursor;
    if (p == nullptr)
        return nullptr;
    p += std::strspn(p, delimiters);
    if (*p == '\0') {
        *cursor = p;
        return nullptr;
    }
    char *token = p;
    p += std::strcspn(p, delimiters);
    // At the text's end the cursor stays on the terminator, so the next call yields null.
    if (*p != '\0')
        *p++ = '\0';
    *cursor = p;
    return token;
}
