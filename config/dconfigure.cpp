/*
 * Prints a configuration image to the console in three blocks: the scalar fields through the
 * control call, the digi path, then the yes/no switches and the two rule fields. Each fixed-width
 * text field is printed with a precision equal to its size, so an unterminated field stays within
 * its own bytes. The digi path count comes from the caller, not the image, and is clamped to the
 * slots before any slot is indexed.
 */
#include "config/displays.h"

#include "common/console.h"
#include "common/program_version.h"
#include "config/device_config.h"

namespace {

// Any nonzero flag reads as Yes, so values other than 0 and 1 still print as Yes.
const char *yes_no(uint16_t flag)
{
    return flag != 0 ? "Yes" : "No";
}

} // namespace

// The station call prints right-aligned in at least 6 columns. The icon prints its high byte, then
// its low byte masked to 7 bits, so the default ('/' << 8) | '#' shows as /#.
void dconfigure(const config_image &c, int32_t digi_path_count)
{
    // The text fields are bounded by their widths, so a field without a
    // terminator cannot run into the next one.
    con_print("Configuration %s\nStation Call\t%*.*s\tSSID %ld\t\tRun Mode %s\n"
              "Base Lat %10.6f\tLon %11.5f    Altitude %ld meters\n"
              "Host baud\t%lu\nGPS  baud\t%lu\nTNC  baud\t%lu\n"
              "WIDE Max %u\tWIDE Total %u\n"
              "Dupe Window %u sec.\tCall Rate Limit %u sec.\n"
              "Beacon %u sec.\tIcon %c%c\n"
              "Beacon Comment: %.*s\nControl Call: %.*s\n"
              "NSR: %sabled\tRelay Drop: %sabled",
              program_version, 6, static_cast<int>(sizeof c.station_call), c.station_call, static_cast<long>(c.ssid),
              c.run_mode != 0 ? "On" : "Off", static_cast<double>(c.base_lat), static_cast<double>(c.base_lon),
              static_cast<long>(c.altitude), static_cast<unsigned long>(c.host_baud),
              static_cast<unsigned long>(c.gps_baud), static_cast<unsigned long>(c.tnc_baud),
              static_cast<unsigned>(c.wide_max), static_cast<unsigned>(c.wide_total),
              static_cast<unsigned>(c.dupe_window), static_cast<unsigned>(c.call_rate_limit),
              static_cast<unsigned>(c.beacon_interval), (c.beacon_icon >> 8) & 0xFF, c.beacon_icon & 0x7F,
              static_cast<int>(sizeof c.beacon_comment), c.beacon_comment, static_cast<int>(sizeof c.control_call),
              c.control_call, c.nsr != 0 ? "En" : "Dis", c.relay_drop != 0 ? "En" : "Dis");

    con_print("\nDigi Path[%d]: ", digi_path_count);
    // Clamped to 0..DIGI_PATH_SLOTS so a stray count cannot index past digi_path. A count of 12
    // prints 8 entries and a negative one prints none, while the header above still shows the raw
    // count.
    int count = digi_path_count < 0 ? 0 : digi_path_count > DIGI_PATH_SLOTS ? DIGI_PATH_SLOTS : digi_path_count;
    for (int i = 0; i < count; ++i)
        con_print("%.*s%s", DIGI_PATH_SLOT_SIZE, c.digi_path[i], i + 1 < count ? "," : "");

    con_print("\nLog Port: %s\nUITrace: %s\tHave GPS: %s\n"
              "Fix Valid: %s\tPass packets without valid position: %s\n"
              "Halt On Error: %s\tDrop Mangled Packet: %s\n"
              "Rule count %u\tImplicit Rule Action: %s\n",
              yes_no(c.log_port), yes_no(c.ui_trace), yes_no(c.have_gps), yes_no(c.fix_valid),
              yes_no(c.pass_no_position), yes_no(c.halt_on_error), yes_no(c.drop_mangled),
              static_cast<unsigned>(c.rule_count), implicit_action_name(c.implicit_action));
}
