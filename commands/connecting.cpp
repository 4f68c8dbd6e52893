/*
 * Runs a connect and turns its outcome into messages and a command result. connect_port shows the
 * attempt, lets connect_device fill the optional port and a report, lets keep_connection decide
 * whether the port stays, then prints the outcome. baud repeats the last three steps after a speed
 * change. Each connect_result maps to one message, and only a failed read becomes a result that
 * carries a final fault.
 */
#include "commands/connecting.h"

#include "commands/port_faults.h"
#include "commands/reply_dump.h"
#include "common/console.h"

command_result connect_port(std::optional<serial_port> &port, const device_timing &timing, const char *name,
                            int32_t speed)
{
    show_connecting(speed);
    connect_report report{};
    const connect_result result = connect_device(port, timing, name, speed, report);
    keep_connection(port, result);
    return show_connect_result(result, report, name, speed);
}

void keep_connection(std::optional<serial_port> &port, connect_result result)
{
    // CONNECT_ALREADY keeps the port held before the attempt, and a port whose read failed for
    // good is kept so that the program's ending closes it.
    if (result != CONNECT_OK && result != CONNECT_ALREADY && result != CONNECT_PORT_FAILED)
        port.reset();
}

void show_connecting(int32_t speed)
{
    con_print("Connecting at %ld...\n", static_cast<long>(speed));
}

namespace {

// A failure the port's fault explains: the fault first, then the message
// that names the port.
bool show_port_failure(const port_fault &fault, const char *format, const char *name)
{
    show_port_fault(fault);
    con_print(format, name);
    return false;
}

} // namespace

command_result show_connect_result(connect_result result, const connect_report &report, const char *name,
                                   int32_t speed)
{
    // The cases cover each result value; any value outside them falls past the switch to the same
    // ended result as CONNECT_PORT_FAILED.
    switch (result) {
    case CONNECT_OK:
        con_print("\aConnected at %ld\n", static_cast<long>(speed));
        return true;
    case CONNECT_ALREADY:
        con_print("\a\aError: already Connected!\n");
        return false;
    case CONNECT_OPEN_FAILED:
        return show_port_failure(report.fault, "\a\aError: could not open COM port %s\n", name);
    case CONNECT_REQUEST_NOT_WRITTEN:
        return show_port_failure(
            report.fault, "\n\a\aError: wrote interrupt character and version command, got error on port %s\n", name);
    case CONNECT_NO_PRODUCT:
        con_print("\n\a\aError: did not receive the Brindlebox prompt!\nExpected: Brindlebox\n");
        // Shows the reply_count bytes that did arrive, so that the operator sees what came instead
        // of the product name.
        dump_reply(report.reply.data(), report.reply_count);
        return false;
    case CONNECT_NO_VERSION:
        con_print("\n\a\aError: did not receive the Brindlebox version (minimum %d.%d)!\n", MINIMUM_VERSION_MAJOR,
                  MINIMUM_VERSION_MINOR);
        return false;
    case CONNECT_BAD_VERSION:
        con_print("\n\a\aError: received Brindlebox version %d.%d but minimal is %d.%d!\n", report.major,
                  report.minor, MINIMUM_VERSION_MAJOR, minimum_version_minor());
        return false;
    case CONNECT_WAKE_UP_FAILED:
        // The byte is a line feed; operators' notes quote the message as
        // it stands, CR and all.
        return show_port_failure(report.fault, "\a\aError: wrote CR character, got error on port %s\n", name);
    case CONNECT_NO_PROMPT:
        con_print("\a\aError: did not receive the Brindlebox prompt!\n");
        return false;
    case CONNECT_PORT_FAILED:
        break;
    }
    // Nothing is printed for a failed read: the shell ends the program with this fault after the
    // command returns.
    return command_result::ended_by(report.fault);
}
