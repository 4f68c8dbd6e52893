/*
 * Writes a binary of the given size and converts it with objcopy and srec_cat into seven Intel HEX
 * files: one from objcopy, and six from srec_cat for three record sizes and two line ends. A
 * missing tool fails the calling test through EXPECT_TRUE, but its entry is still returned.
 */
#include "tests/support/firmware_files.h"

#include "tests/support/program_run.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Runs a shell command line; true when it exited with status 0.
bool run_tool(const std::string &command)
{
    // Error output is joined to the tool's own output; any status other than 0, including a shell
    // that cannot run, counts as a failure.
    int status = std::system((command + " 2>&1").c_str());
    return status == 0;
}

} // namespace

std::vector<tool_hex_file> make_tool_hex_files(size_t size)
{
    std::string data(size, '\0');
    // The seed is fixed, so each run makes the same bytes for a given size; each byte takes bits
    // 16 to 23 of the state.
    unsigned state = 12345;
    for (char &c : data) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    std::string bin = write_temp_file("firmware_" + std::to_string(size) + ".bin", data);
    std::string stem = bin.substr(0, bin.size() - 4);

    std::vector<tool_hex_file> files;
    std::string path = stem + "_objcopy.hex";
    EXPECT_TRUE(run_tool("objcopy -I binary -O ihex '" + bin + "' '" + path + "'"))
        << "objcopy (binutils) is needed to make the firmware files";
    files.push_back({"objcopy 16 CR LF", path, 16, true});

    for (int record_bytes : {16, 32, 128}) {
        for (bool crlf : {false, true}) {
            std::string label = "srec_cat " + std::to_string(record_bytes) + (crlf ? " CR LF" : " LF");
            path = stem + "_srec" + std::to_string(record_bytes) + (crlf ? "_crlf" : "_lf") + ".hex";
            std::string command = "srec_cat '" + bin + "' -binary -o '" + path + "' -intel -Output_Block_Size " +
                                  std::to_string(record_bytes) + (crlf ? " -CRLF" : "");
            EXPECT_TRUE(run_tool(command)) << "srec_cat (srecord) is needed to make the firmware files";
            files.push_back({label, path, record_bytes, crlf});
        }
    }
    return files;
}
