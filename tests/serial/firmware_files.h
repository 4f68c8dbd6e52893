// Firmware files for the tests, made by the real Intel HEX tools, and a
// capture of the console output of in-process calls.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// One Intel HEX file made by a tool from the same binary.
struct tool_hex_file {
    std::string label; // tool, record size and line end, for messages
    std::string path;
    int record_bytes;  // data bytes per record the tool was asked for
    bool crlf;         // whether the lines end in CR LF
};

// Writes a binary of `size` bytes of a fixed pattern and converts it with
// objcopy (16-byte records, CR LF) and srec_cat (16, 32 and 128-byte
// records, LF and CR LF). Fails the calling test when a tool is missing.
std::vector<tool_hex_file> make_tool_hex_files(size_t size);

// The record lines of a file (lines beginning with ":"), without line ends.
std::vector<std::string> hex_records(const std::string &path);

// Points con_out at a temporary file for its lifetime; text() returns what
// was written so far.
class console_capture {
public:
    console_capture();
    ~console_capture();
    console_capture(const console_capture &) = delete;
    console_capture &operator=(const console_capture &) = delete;
    std::string text() const;

private:
    std::FILE *file_;
    std::FILE *saved_;
};
