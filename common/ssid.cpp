/*
 * Reads the SSID after a call's dash; *ssid stays 0 when the text begins with no digit.
 */
#include "common/ssid.h"

#include "common/chars.h"
#include "common/numbers.h"

ssid_reading read_ssid(const char *after_dash, int32_t *ssid)
{
    *ssid = 0;
    if (!is_digit(after_dash[0]))
        return ssid_reading::not_a_number;
    *ssid = read_decimal(after_dash);
    return *ssid > SSID_MAX ? ssid_reading::too_big : ssid_reading::ok;
}
