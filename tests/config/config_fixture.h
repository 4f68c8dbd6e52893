// Helpers of the configuration tests: output capture, a fixture whose
// session each test starts afresh, and expected images built byte by byte
// from the record layout.
#pragma once

#include "commands/session.h"
#include "common/console.h"
#include "config/conf_process.h"
#include "config/device_config.h"
#include "tests/support/console_capture.h"
#include "tests/support/program_run.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

using image_bytes = std::array<uint8_t, 904>;

// Field offsets of the 904-byte image, as the device expects them.
namespace off {
constexpr size_t host_baud = 0, gps_baud = 4, tnc_baud = 8, altitude = 12, base_lat = 16, base_lon = 20,
                 station_call = 24, ssid = 32, wide_max = 34, wide_total = 36, relay_drop = 38, ui_trace = 40, nsr = 42,
                 have_gps = 44, dupe_window = 46, beacon_interval = 48, beacon_icon = 50, log_port = 52,
                 halt_on_error = 54, drop_mangled = 56, fix_valid = 58, pass_no_position = 60, call_rate_limit = 62,
                 run_mode = 64, implicit_action = 66, rule_count = 68, digi_path = 70, beacon_comment = 134,
                 control_call = 178, subst_count = 188, delete_count = 190, path_edits = 192, subst_paths = 384;
constexpr size_t edit(int i)
{
    return path_edits + 12 * static_cast<size_t>(i);
}
constexpr size_t list(int k)
{
    return subst_paths + 65 * static_cast<size_t>(k);
}
} // namespace off

struct expected_image {
    image_bytes b{};

    void u16(size_t at, uint32_t v)
    {
        b[at] = static_cast<uint8_t>(v);
        b[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    void u32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    void f32(size_t at, float v)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        u32(at, bits);
    }
    // The characters of text, without a terminator.
    void text(size_t at, const char *t)
    {
        for (size_t i = 0; t[i] != '\0'; ++i)
            b[at + i] = static_cast<uint8_t>(t[i]);
    }
    void u8(size_t at, uint8_t v) { b[at] = v; }
    // A path edit entry: match call, SSID byte, match index, action index,
    // list number, flags.
    void edit(int i, const char *call, uint8_t ssid, uint8_t match, uint8_t action, uint8_t list, uint8_t flags)
    {
        size_t at = off::edit(i);
        text(at, call);
        b[at + 7] = ssid;
        b[at + 8] = match;
        b[at + 9] = action;
        b[at + 10] = list;
        b[at + 11] = flags;
    }
    // Digi j of substitution list k with its SSID octet; the list's count
    // becomes j + 1.
    void digi(int k, int j, const char *call, uint8_t octet)
    {
        size_t at = off::list(k) + 8 * static_cast<size_t>(j);
        text(at, call);
        b[at + 7] = octet;
        b[off::list(k) + 64] = static_cast<uint8_t>(j + 1);
    }
};

// The built-in defaults, from the record's table of defaults; the base
// position is the one built into this program (45 N, 90 W).
inline expected_image default_image()
{
    expected_image e;
    e.u32(off::host_baud, 19200);
    e.u32(off::gps_baud, 9600);
    e.u32(off::tnc_baud, 19200);
    e.f32(off::base_lat, 45.0f);
    e.f32(off::base_lon, -90.0f);
    e.text(off::station_call, "NOTSET");
    e.u16(off::wide_max, 3);
    e.u16(off::wide_total, 6);
    e.u16(off::dupe_window, 28);
    e.u16(off::beacon_interval, 600);
    e.u8(off::beacon_icon, '#');
    e.u8(off::beacon_icon + 1, '/');
    e.u16(off::log_port, 1);
    e.u16(off::drop_mangled, 1);
    e.u16(off::fix_valid, 1);
    e.u16(off::run_mode, 0x70);
    return e;
}

// The defaults as a reading leaves them before its first line, with no
// rules read yet: implicit action pass.
inline expected_image read_defaults()
{
    expected_image e = default_image();
    e.u16(off::implicit_action, 0x70);
    return e;
}

// Lists every differing byte, so a failure shows where the images part.
inline ::testing::AssertionResult same_image(const image_bytes &expected, const image_bytes &actual)
{
    std::string diffs;
    int count = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] != actual[i]) {
            if (++count <= 40) {
                char line[128];
                std::snprintf(line, sizeof line, "  byte %zu (0x%03zx): expected 0x%02x, got 0x%02x\n", i, i,
                              expected[i], actual[i]);
                diffs += line;
            }
        }
    }
    if (count == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << count << " byte(s) differ:\n" << diffs;
}

struct reading {
    int32_t code;
    std::string output;
};

// The session of a fresh program (the defaults, no rules, nothing read),
// which the readings and displays of one test work on.
class config_test : public ::testing::Test {
  protected:
    image_bytes working_image() const
    {
        image_bytes b{};
        std::memcpy(b.data(), &tested.config, b.size());
        return b;
    }

    // Reads a configuration file into the session, as the configure
    // command does.
    reading read_config(const std::string &path)
    {
        reading r{};
        r.output = capture_output([&] {
            const conf_outcome read = conf_process(path.c_str(), tested.config);
            tested.keep(read);
            r.code = read.code;
        });
        return r;
    }

    session tested;
};

// The configuration display of an image that holds the defaults but for
// the station's call and SSID, its digipeat path (as shown after "Digi
// Path", e.g. "[0]: ") and the implicit rule action.
inline std::string defaults_display(const std::string &call, int ssid, const std::string &digi_path,
                                    const std::string &implicit)
{
    return "Configuration Version 2.83a\n"
           "Station Call\t" +
           call + "\tSSID " + std::to_string(ssid) +
           "\t\tRun Mode On\n"
           "Base Lat  45.000000\tLon   -90.00000    Altitude 0 meters\n"
           "Host baud\t19200\n"
           "GPS  baud\t9600\n"
           "TNC  baud\t19200\n"
           "WIDE Max 3\tWIDE Total 6\n"
           "Dupe Window 28 sec.\tCall Rate Limit 0 sec.\n"
           "Beacon 600 sec.\tIcon /#\n"
           "Beacon Comment: \n"
           "Control Call: \n"
           "NSR: Disabled\tRelay Drop: Disabled\n"
           "Digi Path" +
           digi_path +
           "\n"
           "Log Port: Yes\n"
           "UITrace: No\tHave GPS: No\n"
           "Fix Valid: Yes\tPass packets without valid position: No\n"
           "Halt On Error: No\tDrop Mangled Packet: Yes\n"
           "Rule count 0\tImplicit Rule Action: " +
           implicit + "\n";
}
