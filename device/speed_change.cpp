#include "device/speed_change.h"

#include "common/device_protocol.h"
#include "device/device_reply.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

// One line feed has the interpreter show its prompt at the new speed.
constexpr unsigned char WAKE_UP_LINE_FEED = 0x0A;

// A dialogue that failed: its result, or the port's final fault when the
// port failed on the way.
connect_result fail(const serial_port &port, connect_result result, connect_report &report)
{
    if (!port.failed())
        return result;
    report.fault = port.final_fault();
    return CONNECT_PORT_FAILED;
}

} // namespace

bool request_speed_change(serial_port &port, int32_t speed, port_fault &fault)
{
    std::array<char, 40> command{};
    std::snprintf(command.data(), command.size(), "host %ld\n", static_cast<long>(speed));
    return port.write(command.data(), static_cast<int32_t>(std::strlen(command.data())), fault) >= 0;
}

connect_result reconnect_at_speed(serial_port &port, const device_timing &timing, int32_t speed,
                                  connect_report &report)
{
    if (!port.reopen(speed, report.fault))
        return CONNECT_OPEN_FAILED;
    if (port.write(&WAKE_UP_LINE_FEED, 1, report.fault) < 0)
        return fail(port, CONNECT_WAKE_UP_FAILED, report);
    report.reply_count =
        port.read(report.reply.data(), static_cast<int32_t>(report.reply.size()), timing.speed_prompt_ms, report.fault);
    if (report.reply_count < 0)
        return fail(port, CONNECT_PORT_FAILED, report);
    if (!reply_contains(report.reply.data(), report.reply_count, DEVICE_PROMPT))
        return fail(port, CONNECT_NO_PROMPT, report);
    return CONNECT_OK;
}
