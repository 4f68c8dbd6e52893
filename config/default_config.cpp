/*
 * Builds the built-in default image at compile time. The record starts zeroed, then gets its line
 * speeds, a base position, a station call, the relay limits, beacon settings and a few switches.
 */
#include "config/device_config.h"

namespace {

constexpr config_image make_default_config()
{
    config_image c{};
    c.host_baud = 19200;
    c.gps_baud = 9600;
    c.tnc_baud = 19200;
    c.altitude = 0;
    // A generic default base position: 45 degrees north, 90 degrees west.
    c.base_lat = 45.0f;
    c.base_lon = -90.0f;
    c.station_call[0] = 'N';
    c.station_call[1] = 'O';
    c.station_call[2] = 'T';
    c.station_call[3] = 'S';
    c.station_call[4] = 'E';
    c.station_call[5] = 'T';
    c.ssid = 0;
    c.wide_max = 3;
    c.wide_total = 6;
    c.dupe_window = 28;
    c.beacon_interval = 600;
    // High byte '/' and low byte '#', which dconfigure prints as /#.
    c.beacon_icon = ('/' << 8) | '#';
    c.log_port = 1;
    c.drop_mangled = 1;
    c.fix_valid = 1;
    c.run_mode = 0x0070;
    return c;
}

} // namespace

const config_image default_config = make_default_config();
