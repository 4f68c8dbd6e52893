// The command shell on any standard input, without a device: every port
// fails to open. The files that commands name are looked up in a folder
// of the target's own that holds the example files and a firmware file;
// inputs that could name a file anywhere else (a "/" or "\") are passed
// over, so that no run reads what lies around it, a terminal or a file
// that never ends. The folder becomes the working directory: the paths
// that libFuzzer is given are made absolute first, and its findings go
// where they would have gone.
#include "shell/shell.h"
#include "config/device_config.h"
#include "fuzz/console_sink.h"
#include "fuzz/device_script.h"
#include "fuzz/firmware_file.h"
#include "fuzz/oracle.h"
#include "rules/rule_entry.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path files_folder;

void remove_files_folder()
{
    std::error_code ignored;
    fs::remove_all(files_folder, ignored);
}

void write_file(const fs::path &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) {
        std::perror(path.c_str());
        std::abort();
    }
}

// The folder, with the files under the names the corpus uses; the
// working directory becomes the folder.
void make_files_folder()
{
    std::string pattern = (fs::temp_directory_path() / "brindle-fuzz-shell.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    files_folder = pattern;
    std::atexit(remove_files_folder);
    const fs::path source(BRINDLE_SOURCE_DIR);
    const std::array<fs::path, 5> examples = {source / "examples" / "station.cfg", source / "examples" / "station.rul",
                                              source / "tests" / "data" / "config" / "path_edits.cfg",
                                              source / "tests" / "data" / "config" / "position.cfg",
                                              source / "tests" / "data" / "rules" / "golden.rul"};
    for (const fs::path &example : examples)
        fs::copy_file(example, files_folder / example.filename());
    write_file(files_folder / "firmware.hex", firmware_file_text());
    fs::current_path(files_folder);
}

// libFuzzer's arguments with every relative path made absolute (those of
// the corpus folders and inputs, and of the options that name files),
// and an artifact prefix of the working directory unless one is given.
std::vector<std::string> arguments;
std::vector<char *> argument_pointers;

void make_paths_absolute(int *argc, char ***argv)
{
    const fs::path start = fs::current_path();
    const std::array<std::string, 4> path_options = {
        "-artifact_prefix=", "-exact_artifact_path=", "-dict=", "-merge_control_file="};
    bool has_prefix = false;
    for (int i = 0; i < *argc; ++i) {
        std::string argument = (*argv)[i];
        if (i > 0 && !argument.empty() && argument[0] != '-') {
            argument = (start / argument).string();
        } else {
            for (const std::string &option : path_options) {
                if (argument.rfind(option, 0) != 0)
                    continue;
                has_prefix = has_prefix || option == "-artifact_prefix=";
                const std::string value = argument.substr(option.size());
                if (!value.empty() && value[0] != '/')
                    argument = option + (start / value).string();
            }
        }
        arguments.push_back(argument);
    }
    if (!has_prefix)
        arguments.push_back("-artifact_prefix=" + start.string() + "/");
    for (std::string &argument : arguments)
        argument_pointers.push_back(argument.data());
    argument_pointers.push_back(nullptr);
    *argc = static_cast<int>(arguments.size());
    *argv = argument_pointers.data();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    make_paths_absolute(argc, argv);
    make_files_folder();
    device_absent();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (std::memchr(data, '/', size) != nullptr || std::memchr(data, '\\', size) != nullptr)
        return -1; // not added to the corpus
    // Every run starts as the program does: the shell makes its own session.

    byte_stream input(data, size);
    std::FILE *out = open_sink();
    const int status = shell_main(input.file(), out);
    require(status == 0 || status == 1, "an exit status other than 0 (exit) or 1 (end of input)");
    std::fclose(out);
    take_console_count();
    return 0;
}
