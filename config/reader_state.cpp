/*
 * Holds the shared line buffers and reading position, and prepares each line read. It strips a
 * trailing line feed, keeps a copy for messages and finds the first comment character.
 */
#include "config/reader_state.h"

#include <cstring>

char line_buffer[256];
char line_copy[256];
char *comment_start = nullptr;
const char *conf_file_name = "";
int16_t conf_line_number = 0;
int32_t digi_path_count = 0;
int32_t config_processed = 0;

void prepare_line()
{
    size_t length = std::strlen(line_buffer);
    if (length > 0 && line_buffer[length - 1] == '\n')
        line_buffer[--length] = '\0';
    std::memcpy(line_copy, line_buffer, length + 1);
    comment_start = std::strpbrk(line_buffer, "#/;");
}
