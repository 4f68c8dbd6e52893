// The firmware file of the targets that update firmware: a few data
// records, a line that is not a record, and the end-of-file record.
#pragma once

#include <string>
#include <vector>

// The file's text, lines ended by CR LF.
std::string firmware_file_text();

// Its record lines as the update sends them: each without its line end,
// with a carriage return appended.
std::vector<std::string> firmware_file_records();
