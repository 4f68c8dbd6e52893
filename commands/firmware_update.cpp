/*
 * Runs one firmware update from start to finish. It checks the file name, opens the file, stamps
 * it and verifies it as Intel HEX. Only then does it open the port at FIRMWARE_SPEED and hand the
 * port, the timing, the file and a firmware_console to firmware_update. The open_file wrapper
 * keeps the file open until the function returns. A lost port passes its fault to the caller
 * without a message; any other failure goes to show_firmware_failure, and "Disconnected" follows
 * every run that got the port open.
 */
#include "commands/firmware_update.h"

#include "common/console.h"
#include "common/file_stamp.h"
#include "common/input_file.h"
#include "hexfile/inhexverify.h"

#include <cstdio>
#include <optional>

namespace {

// The firmware file, closed however the update ends.
class open_file {
  public:
    // Takes the stream over; a null stream is stored and never closed.
    explicit open_file(std::FILE *fp) : fp_(fp) {}
    ~open_file()
    {
        if (fp_ != nullptr)
            std::fclose(fp_);
    }
    // Copying is deleted so that only one object can ever close the stream.
    open_file(const open_file &) = delete;
    open_file &operator=(const open_file &) = delete;

    std::FILE *get() const { return fp_; }

  private:
    std::FILE *fp_;
};

} // namespace

firmware_result update_firmware(const char *port_name, const char *file_name, const firmware_settings &settings,
                                port_fault &final_fault)
{
    if (file_name == nullptr) {
        // Odd words for an operator, but they stay as operators have always
        // seen them.
        con_print("firmware: Error: param filename is invalid\n");
        return FIRMWARE_NO_FILE_NAME;
    }
    const open_file fp(open_input_file(file_name));
    if (fp.get() == nullptr)
        return FIRMWARE_CANNOT_OPEN;
    firmware_file file{file_name, fp.get(), {}, {}};
    // Stamped before the check, so that a change while it reads counts too.
    take_file_stamp(file.fp, file.stamp);
    // Any check result below 1 counts as a bad file, and the update stops before the port is
    // opened.
    if (inhex_check_file(file.fp, file_name, file.summary) < 1) {
        con_print("\a\aError: Firmware file has some kind of error!\n");
        return FIRMWARE_BAD_FILE;
    }
    // A missing end record only warns; the update still goes ahead.
    if (!file.summary.end_record)
        con_print("\a\aWarning: no end-of-file record in Firmware file: it may be cut short\n");

    firmware_failure failure;
    // Stays as FIRMWARE_PORT_NOT_OPENED when the open fails, with the open's fault left in
    // failure.fault.
    firmware_result result = FIRMWARE_PORT_NOT_OPENED;
    if (std::optional<serial_port> port = serial_port::open(port_name, FIRMWARE_SPEED, failure.fault)) {
        firmware_console console(settings);
        result = firmware_update(*port, settings.timing, file, console, failure);
    }
    // Returns before any message or "Disconnected", so the caller can end the program with this
    // fault.
    if (result == FIRMWARE_PORT_LOST) {
        final_fault = failure.fault;
        return result;
    }
    if (result != FIRMWARE_OK)
        show_firmware_failure(result, failure, file, port_name);
    if (result != FIRMWARE_PORT_NOT_OPENED)
        con_print("Disconnected\n");
    return result;
}

// Discards the final fault, so a lost port is seen only as FIRMWARE_PORT_LOST.
firmware_result update_firmware(const char *port_name, const char *file_name, const firmware_settings &settings)
{
    port_fault final_fault{};
    return update_firmware(port_name, file_name, settings, final_fault);
}
