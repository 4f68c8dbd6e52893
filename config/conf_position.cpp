#include "config/conf_position.h"

#include "angles/dmctodeg.h"
#include "common/chars.h"
#include "common/numbers.h"
#include "config/conf_arguments.h"
#include "config/conf_process.h"

#include <climits>
#include <cstring>

namespace {

// One of the station's two coordinates.
struct coordinate {
    const char *name; // as the messages name it
    float config_image::*field;
    float bound;          // the value's range is -bound..bound
    bool refused_outside; // else stored with a warning
};
constexpr coordinate LATITUDE{"Station Latitude", &config_image::base_lat, 90, true};
constexpr coordinate LONGITUDE{"Station Longitude", &config_image::base_lon, 180, false};

// The comparisons are written so that NaN is outside.
bool within(float value, float bound)
{
    return value >= -bound && value <= bound;
}

// Converts a coordinate token and stores it: CONF_OK, or the code after
// the messages. A latitude beyond a pole is refused; a longitude beyond
// -180..180 is stored with a warning, since 0..360 east is a way of
// writing it too.
int32_t store_coordinate(conf_context &line, const coordinate &which, const char *token)
{
    float degrees = dmctodeg(token);
    if (degrees == ANGLE_INVALID)
        return line.reading.fault(CONF_BAD_ARGUMENT, line_copy_at::after_colon, "invalid %s argument: %s", which.name,
                                  token);
    if (!within(degrees, which.bound)) {
        const auto bound = static_cast<int>(which.bound);
        if (which.refused_outside)
            return line.reading.fault(CONF_BAD_ARGUMENT, line_copy_at::after_colon,
                                      "invalid %s argument range [%d..%d]: %f", which.name, -bound, bound,
                                      static_cast<double>(degrees));
        line.reading.warning(line_copy_at::after_colon, "%s outside [%d..%d]: %f", which.name, -bound, bound,
                             static_cast<double>(degrees));
    }
    line.image.*which.field = degrees;
    return CONF_OK;
}

// Words after a line's angles, before its comment, are not read: the
// operator is told, since they usually mean an angle written with blanks
// in it ("N46d 47m 15c") of which only the first part was taken.
void warn_of_leftovers(const conf_context &line)
{
    const char *rest = line.cursor.rest();
    const char *words = rest + std::strspn(rest, CONF_WORD_SET);
    const char *comment = line.reading.comment();
    if (*words == '\0' || is_comment_char(*words) || line.reading.after_comment(words))
        return;
    size_t length = comment != nullptr && comment > words ? static_cast<size_t>(comment - words) : std::strlen(words);
    while (length > 0 && std::strchr(CONF_WORD_SET, words[length - 1]) != nullptr)
        --length;
    line.reading.warning(line_copy_at::after_colon, "words ignored: %.*s", static_cast<int>(length), words);
}

// The first coordinate of a line: a missing one is reported as absent,
// whether or not a comment follows.
int32_t handle_first_coordinate(const coordinate &which, conf_context &line)
{
    char *token = line.cursor.next(CONF_WORD_SET);
    if (token == nullptr)
        return missing(line, which.name, CONF_BAD_ARGUMENT);
    return store_coordinate(line, which, token);
}

// lat and lon: one angle.
int32_t handle_one_coordinate(const coordinate &which, conf_context &line)
{
    const int32_t code = handle_first_coordinate(which, line);
    if (code == CONF_OK)
        warn_of_leftovers(line);
    return code;
}

// Feet to whole metres: single precision, divided by 3.28, the fraction
// cut toward zero. The reading is clamped to 32 bits, so the quotient
// always fits; the clamp keeps the conversion defined whatever comes in.
int32_t feet_to_metres(int32_t feet)
{
    float metres = static_cast<float>(feet) / 3.28f;
    if (metres >= 2147483648.0f)
        return INT32_MAX;
    if (metres < -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(metres);
}

} // namespace

int32_t handle_position(conf_context &line)
{
    if (int32_t stored = handle_first_coordinate(LATITUDE, line); stored != CONF_OK)
        return stored;
    const auto [token, code] = take_guarded(line, CONF_ARGUMENT_SET, LONGITUDE.name);
    if (token == nullptr)
        return code;
    const int32_t stored = store_coordinate(line, LONGITUDE, token);
    if (stored == CONF_OK)
        warn_of_leftovers(line);
    return stored;
}

int32_t handle_latitude(conf_context &line)
{
    return handle_one_coordinate(LATITUDE, line);
}

int32_t handle_longitude(conf_context &line)
{
    return handle_one_coordinate(LONGITUDE, line);
}

int32_t handle_altitude(conf_context &line)
{
    const auto [token, code] = take_guarded(line, CONF_ARGUMENT_SET, "Altitude");
    if (token == nullptr)
        return code;
    const char *end = nullptr;
    int32_t value = read_prefixed(token, &end);
    if (*end == 'f' || *end == 'F')
        value = feet_to_metres(value);
    line.image.altitude = value;
    return CONF_OK;
}
