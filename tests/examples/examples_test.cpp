// The example files shipped for newcomers (examples/) work with the
// utility: every configuration and rules file reads without an error and
// arrives byte for byte at the emulated device with a download, every
// firmware file updates it, and the firmware files are what objcopy makes.
#include "config/device_config.h"
#include "rules/rule_entry.h"
#include "commands/session.h"
#include "tests/support/program_run.h"
#include "tests/support/sim_runner.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string examples = std::string(BRINDLE_SOURCE_DIR) + "/examples";

// The example files with this extension, sorted.
std::vector<std::string> example_files(const std::string &extension)
{
    std::vector<std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(examples))
        if (entry.path().extension() == extension)
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(Examples, ConfigurationAndRulesReadWithoutError)
{
    program_result r =
        run_brindlehost("configure " + examples + "/station.cfg\nrules " + examples + "/station.rul\nexit\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, startup_text() + "Command> Configuration items processed 23\n"
                                         "Command> Rules processed 6, implicit 1\nCommand> ");
}

TEST(Examples, EveryConfigurationAndRulesFileDownloadsToTheDevice)
{
    const auto configurations = example_files(".cfg");
    const auto rules = example_files(".rul");
    ASSERT_FALSE(configurations.empty());
    ASSERT_FALSE(rules.empty());
    for (const std::string &configuration : configurations) {
        for (const std::string &rule_file : rules) {
            SCOPED_TRACE(configuration + " with " + rule_file);
            // The images the utility compiles from the files...
            session tested;
            run_shell_in_process("configure " + configuration + "\nrules " + rule_file + "\n", tested);
            const std::string image(reinterpret_cast<const char *>(&tested.config), sizeof tested.config);
            const std::string records(reinterpret_cast<const char *>(tested.rule_table.data()),
                                      tested.config.rule_count * sizeof(rule_entry));
            ASSERT_GT(tested.config.rule_count, 0);

            // ... are what the device receives.
            temp_folder dir;
            sim_device device({"--dl-conf-out", dir.file("conf.bin"), "--dl-rules-out", dir.file("rules.bin")});
            ASSERT_TRUE(device.started());
            program_result r =
                run_brindlehost("configure " + configuration + "\nrules " + rule_file + "\nconnect 1\ndownload\nexit\n",
                                {device.env(1)});
            device.stop();
            EXPECT_EQ(r.status, 0);
            EXPECT_NE(r.output.find("Command> Configuration items processed "), std::string::npos) << r.output;
            EXPECT_NE(r.output.find("Command> Rules processed "), std::string::npos) << r.output;
            EXPECT_NE(r.output.find("Command> Downloading Configuration succeeded\nDownloading Rules succeeded\n"
                                    "Disconnected\n"),
                      std::string::npos)
                << r.output;
            EXPECT_EQ(read_file(dir.file("conf.bin")), image);
            EXPECT_EQ(read_file(dir.file("rules.bin")), records);
        }
    }
}

TEST(Examples, EveryFirmwareFileUpdatesTheDevice)
{
    const auto firmware_files = example_files(".hex");
    ASSERT_FALSE(firmware_files.empty());
    for (const std::string &firmware : firmware_files) {
        SCOPED_TRACE(firmware);
        temp_folder dir;
        sim_device device({"--fw-out", dir.file("records.txt")});
        ASSERT_TRUE(device.started());
        program_result r = run_brindlehost("firmware 1 " + firmware + "\ny\n\nexit\n", {device.env(1)});
        device.stop();
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.output.find("Firmware update succeeded!"), std::string::npos) << r.output;
        const auto sent = hex_records(firmware);
        EXPECT_GT(sent.size(), 1u);
        EXPECT_EQ(hex_records(dir.file("records.txt")), sent);
    }
}

// objcopy turns the file back into its binary image and that image into
// the same file again, byte for byte: the file is what the tool makes
// (the README and the manual page show the command).
TEST(Examples, FirmwareFilesAreWhatObjcopyMakes)
{
    for (const std::string &firmware : example_files(".hex")) {
        temp_folder dir;
        const std::string image = dir.file("image.bin");
        const std::string again = dir.file("again.hex");
        program_result back =
            run_shell("objcopy -I ihex -O binary " + shell_quoted(firmware) + " " + shell_quoted(image) +
                      " && objcopy -I binary -O ihex " + shell_quoted(image) + " " + shell_quoted(again));
        ASSERT_EQ(back.status, 0) << back.output;
        EXPECT_EQ(read_file(again), read_file(firmware)) << firmware;
    }
}

} // namespace
