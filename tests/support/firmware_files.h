// Firmware files for the tests, made by the real Intel HEX tools.
//
//   make_tool_hex_files(size)            the same binary as each tool writes it
//   lines_ended(lines, "\n")             a file's text, or the records on the wire
#pragma once

#include <string>
#include <vector>

// One Intel HEX file made by a tool from the same binary.
struct tool_hex_file {
    std::string label; // tool, record size and line end, for messages
    std::string path;
    int record_bytes; // data bytes per record the tool was asked for
    bool crlf;        // whether the lines end in CR LF
};

// Writes a binary of `size` bytes of a fixed pattern and converts it with
// objcopy (16-byte records, CR LF) and srec_cat (16, 32 and 128-byte
// records, LF and CR LF). Fails the calling test when a tool is missing.
std::vector<tool_hex_file> make_tool_hex_files(size_t size);

// The lines, each followed by end.
inline std::string lines_ended(const std::vector<std::string> &lines, const char *end)
{
    std::string text;
    for (const std::string &line : lines)
        text.append(line).append(end);
    return text;
}
