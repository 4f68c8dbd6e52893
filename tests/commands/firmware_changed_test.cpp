// A firmware file that changes between its check and its sending: the
// update fails without reporting success, sends nothing once it has seen
// the difference, and names the file.
#include "common/console.h"
#include "common/console_input.h"
#include "common/file_stamp.h"
#include "common/input_file.h"
#include "commands/firmware_update.h"
#include "hexfile/inhexverify.h"
#include "tests/support/console_capture.h"
#include "tests/support/environment.h"
#include "tests/support/firmware_files.h"
#include "tests/support/live_session.h"
#include "tests/support/program_run.h"
#include "tests/support/sim_runner.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// A data record of 16 bytes at the offset, the bytes drawn from `seed`.
std::string data_record(unsigned offset, unsigned seed = 0)
{
    char field[8];
    std::snprintf(field, sizeof field, "%04X00", offset);
    std::string line = ":10" + std::string(field);
    unsigned sum = 16 + (offset >> 8) + (offset & 0xFF);
    for (unsigned i = 0; i < 16; ++i) {
        const unsigned byte = (offset * 7 + i * 13 + seed) & 0xFF;
        sum += byte;
        std::snprintf(field, sizeof field, "%02X", byte);
        line += field;
    }
    std::snprintf(field, sizeof field, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + field;
}

constexpr int DATA_RECORDS = 12;
const std::string end_record = ":00000001FF";
// As long as a data record line, so that it can turn into one in place.
const std::string comment = "; image end" + std::string(43 - 11, '.');

// A comment on line 1, then the data records from line 2, the end record
// and the comment.
std::vector<std::string> file_lines()
{
    std::vector<std::string> lines = {"; test image"};
    for (int r = 0; r < DATA_RECORDS; ++r)
        lines.push_back(data_record(static_cast<unsigned>(r) * 16));
    lines.push_back(end_record);
    lines.push_back(comment);
    return lines;
}

std::string text_of(const std::vector<std::string> &lines)
{
    return lines_ended(lines, "\n");
}

// The record lines among lines `first`..`last` (1-based, as the file's
// line numbers), one a line, as the device's record of accepted lines.
std::string records_of(const std::vector<std::string> &lines, size_t first, size_t last)
{
    std::string text;
    for (size_t n = first; n <= last && n <= lines.size(); ++n)
        if (lines[n - 1][0] == ':')
            text += lines[n - 1] + "\n";
    return text;
}

void overwrite(const std::string &path, const std::string &text)
{
    std::FILE *fp = std::fopen(path.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    std::fwrite(text.data(), 1, text.size(), fp);
    std::fclose(fp);
}

// Writes text of the same size over the file and puts its modification
// time back, so that only its records tell that it changed.
void overwrite_unseen(const std::string &path, const std::string &text)
{
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    ASSERT_EQ(static_cast<size_t>(before.st_size), text.size());
    overwrite(path, text);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::function<void()> at_enter;

// The operator's Enter key, pressed after at_enter has run.
int enter_after_change(char *buffer, int size, console_line)
{
    if (at_enter)
        at_enter();
    at_enter = nullptr;
    std::snprintf(buffer, static_cast<size_t>(size), "\n");
    return 1;
}

struct enter_after_change_reader final : console_reader {
    int read_line(char *buffer, int size, console_line kind) override { return enter_after_change(buffer, size, kind); }
};

std::function<void()> at_progress;
int progress_calls = 0;

// The update's clock, which it reads at the start and after each accepted
// record: at_progress runs once `trigger` records have been accepted.
int trigger = 0;
int64_t clock_with_change()
{
    if (progress_calls++ == trigger && at_progress) {
        at_progress();
        at_progress = nullptr;
    }
    return 0;
}

struct changed_run {
    firmware_result result = FIRMWARE_OK;
    std::string output;
    std::string accepted; // record lines the device's loader accepted
};

using updater = firmware_result (*)(const char *port_name, const char *file_name, const firmware_settings &settings);

// update_firmware() (or `update`, which does as it does) in this process
// against a device, the file changed by at_enter and at_progress as they
// are set.
changed_run run_update(const std::string &path, updater update = update_firmware)
{
    const std::string accepted_path = write_temp_file("accepted.txt", "");
    sim_device device({"--fw-out", accepted_path, "--fw-wait", "1000"});
    EXPECT_TRUE(device.started());
    port_mapping com2(2, device.slave_path());
    changed_run run;
    {
        console_capture console;
        console_reader *const saved_reader = current_console_reader();
        enter_after_change_reader enter;
        set_console_reader(&enter);
        firmware_settings settings;
        settings.timing.clock_seconds = clock_with_change;
        progress_calls = 0;
        run.result = update("COM2", path.c_str(), settings);
        set_console_reader(saved_reader);
        run.output = console.text();
    }
    device.stop();
    run.accepted = read_file(accepted_path);
    return run;
}

// update_firmware's steps, except that the file's stamp is taken again
// once at_enter has changed it: a change that the stamp cannot tell (made
// within the same tick of the file system's clock as its last one, where
// even the status change time stays) must still be caught by the records.
firmware_result update_unstamped(const char *port_name, const char *file_name, const firmware_settings &settings)
{
    std::FILE *fp = open_input_file(file_name);
    if (fp == nullptr)
        return FIRMWARE_CANNOT_OPEN;
    firmware_file file{file_name, fp, {}, {}};
    take_file_stamp(fp, file.stamp);
    firmware_result result = FIRMWARE_BAD_FILE;
    if (inhex_check_file(fp, file_name, file.summary) > 0) {
        const std::function<void()> change = at_enter;
        at_enter = [&] {
            if (change)
                change();
            take_file_stamp(fp, file.stamp);
        };
        firmware_failure failure;
        result = FIRMWARE_PORT_NOT_OPENED;
        if (std::optional<serial_port> port = serial_port::open(port_name, FIRMWARE_SPEED, failure.fault)) {
            firmware_console console(settings);
            result = firmware_update(*port, settings.timing, file, console, failure);
        }
        if (result != FIRMWARE_OK)
            show_firmware_failure(result, failure, file, port_name);
        con_print("Disconnected\n");
        at_enter = nullptr; // it holds this call's locals
    }
    std::fclose(fp);
    return result;
}

std::string changed_message(const std::string &path, const std::string &detail = "")
{
    return "\a\aError: Firmware file " + path + " changed since it was checked" + detail + "!\n";
}

std::string tail_of(const std::string &text, size_t size)
{
    return text.size() < size ? text : text.substr(text.size() - size);
}

} // namespace

TEST(FirmwareChanged, ChangesBeforeTheFirstRecordSendNothing)
{
    const std::vector<std::string> lines = file_lines();
    struct row {
        const char *what;
        std::string text; // what the file becomes at the Enter key
    };
    std::vector<std::string> first_five(lines.begin(), lines.begin() + 5);
    const row rows[] = {
        {"emptied", ""},
        {"cut short to its first lines", text_of(first_five)},
        {"grown by a record", text_of(lines) + data_record(0x100) + "\n"},
    };
    for (const row &r : rows) {
        const std::string path = write_temp_file("fw.hex", text_of(lines));
        at_enter = [&] { overwrite(path, r.text); };
        const changed_run run = run_update(path);
        EXPECT_EQ(run.result, FIRMWARE_FILE_CHANGED) << r.what;
        EXPECT_EQ(run.accepted, "") << r.what;
        // Straight after the loader's greeting, before any progress.
        const std::string ending = "\a\nConnected at 19200\n\n\n" + changed_message(path) + "Disconnected\n";
        EXPECT_EQ(tail_of(run.output, ending.size()), ending) << r.what;
    }
}

TEST(FirmwareChanged, ChangesTheStampCannotTellAreFoundInTheRecords)
{
    const std::vector<std::string> lines = file_lines();
    struct row {
        const char *what;
        size_t line;             // the file's line that changes (1-based)
        std::string becomes;     // what it becomes
        std::string message;     // the end of the output
        size_t accepted_through; // the last line whose record was accepted
    };
    std::string bad_sum = lines[5];
    bad_sum.back() = bad_sum.back() == '0' ? '1' : '0';
    const row rows[] = {
        // Checked again as it is read: nothing from it on is sent.
        {"record spoilt", 6, bad_sum, "\n\a\aError: checksum mismatch (0x", 5},
        // Sound but other: only the fingerprint at the end tells.
        {"record replaced by a sound one", 6, data_record(4 * 16, 99), "\n" + changed_message("@"), lines.size()},
        {"record made a comment", 6, ";" + lines[5].substr(1),
         "\n" + changed_message("@", ": it ended after 12 of its 13 records"), lines.size()},
        // The comment after the end record becomes a record: not sent.
        {"comment made a record", lines.size(), data_record(0x200),
         "\n" + changed_message("@", ": a record too many on line 15"), lines.size() - 1},
    };
    for (const row &r : rows) {
        const std::string path = write_temp_file("fw.hex", text_of(lines));
        std::vector<std::string> changed = lines;
        changed[r.line - 1] = r.becomes;
        ASSERT_EQ(r.becomes.size(), lines[r.line - 1].size()) << r.what;
        at_enter = [&] { overwrite_unseen(path, text_of(changed)); };
        const changed_run run = run_update(path, update_unstamped);
        EXPECT_EQ(run.result, FIRMWARE_FILE_CHANGED) << r.what;
        EXPECT_EQ(run.accepted, records_of(changed, 1, r.accepted_through)) << r.what;
        std::string message = r.message;
        if (const size_t at = message.find('@'); at != std::string::npos)
            message.replace(at, 1, path);
        const std::string ending = message.find("checksum") != std::string::npos
                                       ? " for line 6 in Firmware file!\n" + changed_message(path) + "Disconnected\n"
                                       : message + "Disconnected\n";
        EXPECT_EQ(tail_of(run.output, ending.size()), ending) << r.what;
        EXPECT_NE(run.output.find(message), std::string::npos) << r.what;
    }
}

TEST(FirmwareChanged, FileCutShortDuringTheTransferStopsAtTheNextRecord)
{
    const std::vector<std::string> lines = file_lines();
    const std::string path = write_temp_file("fw.hex", text_of(lines));
    trigger = 3;
    at_progress = [&] { overwrite(path, text_of({lines.begin(), lines.begin() + 6})); };
    const changed_run run = run_update(path);
    at_progress = nullptr;
    EXPECT_EQ(run.result, FIRMWARE_FILE_CHANGED);
    // Lines 2..4 hold the three records accepted before the cut.
    EXPECT_EQ(run.accepted, records_of(lines, 1, 4));
    const std::string ending = "\n" + changed_message(path) + "Disconnected\n";
    EXPECT_EQ(tail_of(run.output, ending.size()), ending);
}

// Rewritten in place to the same size with its modification time put back
// (as a program can): the status change time still tells, before the
// next record is read, at the Enter key as during the transfer.
TEST(FirmwareChanged, RewriteInPlaceWithItsTimePutBackStopsBeforeTheNextRecord)
{
    const std::vector<std::string> lines = file_lines();
    std::vector<std::string> changed = lines;
    for (size_t n = 2; n <= static_cast<size_t>(DATA_RECORDS) + 1; ++n)
        changed[n - 1] = data_record(static_cast<unsigned>(n - 2) * 16, 99);
    const std::string path = write_temp_file("fw.hex", text_of(lines));

    at_enter = [&] { overwrite_unseen(path, text_of(changed)); };
    changed_run run = run_update(path);
    EXPECT_EQ(run.result, FIRMWARE_FILE_CHANGED);
    EXPECT_EQ(run.accepted, "");
    std::string ending = "\a\nConnected at 19200\n\n\n" + changed_message(path) + "Disconnected\n";
    EXPECT_EQ(tail_of(run.output, ending.size()), ending);

    overwrite(path, text_of(lines));
    trigger = 3;
    at_progress = [&] { overwrite_unseen(path, text_of(changed)); };
    run = run_update(path);
    at_progress = nullptr;
    EXPECT_EQ(run.result, FIRMWARE_FILE_CHANGED);
    // Lines 2..4 hold the three records accepted before the rewrite.
    EXPECT_EQ(run.accepted, records_of(lines, 1, 4));
    ending = "\n" + changed_message(path) + "Disconnected\n";
    EXPECT_EQ(tail_of(run.output, ending.size()), ending);
}

TEST(FirmwareChanged, CommandReportsTheFailureOfAFileCutShortAtTheEnterKey)
{
    const std::vector<std::string> lines = file_lines();
    const std::string path = write_temp_file("fw.hex", text_of(lines));
    sim_device device;
    ASSERT_TRUE(device.started());
    live_session host(BRINDLEHOST_PATH, {}, {device.env(1)});
    host.send("firmware 1 " + path + "\ny\n");
    ASSERT_TRUE(host.wait_for("Type the Enter key when you are ready to continue..."));
    overwrite(path, text_of({lines.begin(), lines.begin() + 4}));
    host.send("\nexit\n");
    const program_result run = host.finish();
    const std::string ending = "Type the Enter key when you are ready to continue...\a\nConnected at 19200\n\n\n" +
                               changed_message(path) +
                               "Disconnected\nError: Firmware update failed!\n\tTry again!\nCommand> ";
    EXPECT_EQ(tail_of(run.output, ending.size()), ending);
    EXPECT_EQ(run.output.find("succeeded"), std::string::npos);
    // The device saw the loader's greeting and no record.
    EXPECT_EQ(device.received(), std::string("\x03\n") + "reset\n" + "\x16" + "BrNdBx1.0");
}

TEST(FirmwareChanged, NameShownWithItsControlCharactersEscaped)
{
    const std::vector<std::string> lines = file_lines();
    const std::string path = write_temp_file("fw\a\x1b[2J.hex", text_of(lines));
    at_enter = [&] { overwrite(path, ""); };
    const changed_run run = run_update(path);
    EXPECT_EQ(run.result, FIRMWARE_FILE_CHANGED);
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    const std::string ending = changed_message(folder + "fw\\x07\\x1B[2J.hex") + "Disconnected\n";
    EXPECT_EQ(tail_of(run.output, ending.size()), ending);
}
