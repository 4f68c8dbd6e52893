#include "config/config_state.h"

#include <cstdarg>

const char *conf_file_name = "";
int16_t conf_line_number = 0;
int32_t digi_path_count = 0;
int32_t config_processed = 0;
int32_t config_reading_failed = 0;

int32_t conf_fault(int32_t code, line_copy_at copy, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vreader_fault(conf_file_name, conf_line_number, copy, format, args);
    va_end(args);
    return code;
}

void conf_warning(line_copy_at copy, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vreader_warning(conf_file_name, conf_line_number, copy, format, args);
    va_end(args);
}
