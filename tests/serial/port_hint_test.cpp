// The hints that follow the system's text when a port cannot be opened:
// what the operator can do about it, for where the device path came from
// and for who may open the device.
#include "serial/port_platform.h"
#include "tests/support/program_run.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <string>
#include <sys/stat.h>

namespace {

std::string hint(int error, const char *name, const std::string &path, port_path_source source)
{
    std::array<char, 512> text{};
    port_error_hint(error, name, path.c_str(), source, text.data(), text.size());
    return text.data();
}

} // namespace

TEST(PortHint, MissingDeviceSaysWhereItsPathCameFrom)
{
    EXPECT_EQ(hint(ENOENT, "COM3", "/dev/ttyS2", port_path_source::default_path),
              " (COM3 stands for /dev/ttyS2; set BRINDLE_COM3 to the device's path)");
    // A variable that names a missing device must not be set again: the
    // device is what is missing.
    EXPECT_EQ(hint(ENOENT, "COM3", "/dev/ttyUSB7", port_path_source::mapped_path),
              " (COM3 stands for /dev/ttyUSB7, as BRINDLE_COM3 says, and that device is missing)");
    EXPECT_EQ(hint(ENXIO, "/dev/ttyUSB7", "/dev/ttyUSB7", port_path_source::given_path),
              " (/dev/ttyUSB7 is missing: see ls /dev/serial/by-id)");
}

// The files stand in for device nodes: only their modes and owners count.
TEST(PortHint, PermissionNamesTheGroupOnlyWhenItMayReadAndWrite)
{
    const std::string path = write_temp_file("port-node", "");
    struct row {
        mode_t mode;
        std::string expected;
    };
    const row rows[] = {
        {0660, " (" + path + " belongs to group root: add the user to it and log in again)"},
        {0640, " (only root, its owner, may open " + path + ")"},
        {0600, " (only root, its owner, may open " + path + ")"},
        {0000, " (" + path + " may be opened by no user as its permissions stand)"},
    };
    for (const row &r : rows) {
        ASSERT_EQ(chmod(path.c_str(), r.mode), 0);
        EXPECT_EQ(hint(EACCES, "COM1", path, port_path_source::mapped_path), r.expected) << std::oct << r.mode;
    }
    EXPECT_EQ(hint(EACCES, "COM1", path + ".gone", port_path_source::mapped_path),
              " (" + path + ".gone: add the user to the device's group, e.g. dialout)");
}

// A path from the environment may hold anything: the hint shows its
// control characters escaped instead of sending them to the terminal.
TEST(PortHint, PathShownWithItsControlCharactersEscaped)
{
    EXPECT_EQ(hint(ENOENT, "COM1", "/dev/x\x1b[2Jy", port_path_source::mapped_path),
              " (COM1 stands for /dev/x\\x1B[2Jy, as BRINDLE_COM1 says, and that device is missing)");
    EXPECT_EQ(hint(ENOTTY, "COM1", "/dev/null\a", port_path_source::mapped_path),
              " (/dev/null\\x07 is not a serial device)");
}

// The terminal the utility runs on, taken for its port: where the name
// came from says what to change.
TEST(PortHint, OwnTerminalSaysWhereItsPathCameFrom)
{
    const auto text = [](const char *name, const char *path, port_path_source source) {
        std::array<char, 512> buffer{};
        own_terminal_text(name, path, source, buffer.data(), buffer.size());
        return std::string(buffer.data());
    };
    const std::string reason = "it is the terminal this program runs on";
    EXPECT_EQ(text("COM1", "/dev/ttyS0", port_path_source::default_path),
              reason + " (COM1 stands for /dev/ttyS0; set BRINDLE_COM1 to the device's path)");
    EXPECT_EQ(text("COM2", "/dev/pts/\x1b]", port_path_source::mapped_path),
              reason + " (COM2 stands for /dev/pts/\\x1B], as BRINDLE_COM2 says; set it to the device's path)");
    EXPECT_EQ(text("/dev/tty", "/dev/tty", port_path_source::given_path),
              reason + " (/dev/tty: name the device's own port, see ls /dev/serial/by-id)");
}

// The file the trace writes to, taken for the port: the same three
// origins of its path, one advice.
TEST(PortHint, TraceFileSaysWhereItsPathCameFrom)
{
    const auto text = [](const char *name, const char *path, port_path_source source) {
        std::array<char, 512> buffer{};
        trace_file_text(name, path, source, buffer.data(), buffer.size());
        return std::string(buffer.data());
    };
    const std::string reason = "it is the file this run traces to";
    EXPECT_EQ(text("COM1", "/dev/ttyS0", port_path_source::default_path),
              reason + " (COM1 stands for /dev/ttyS0; give --trace another file)");
    EXPECT_EQ(text("COM2", "/tmp/com\x1b", port_path_source::mapped_path),
              reason + " (COM2 stands for /tmp/com\\x1B, as BRINDLE_COM2 says; give --trace another file)");
    EXPECT_EQ(text("/tmp/com7", "/tmp/com7", port_path_source::given_path),
              reason + " (/tmp/com7: give --trace another file)");
}
