// The angle parser on any text: every text either gives an angle from
// -360 to 360 without a word, or ANGLE_INVALID after a message.
#include "angles/dmctodeg.h"
#include "fuzz/console_sink.h"
#include "fuzz/oracle.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silence_console();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The readers hand the parser one argument of a line: a text that ends
    // at its terminator.
    const std::string text(reinterpret_cast<const char *>(data), size);
    take_console_count();
    const float degrees = dmctodeg(text.c_str());
    const size_t printed = take_console_count();
    if (degrees == ANGLE_INVALID) {
        require(printed > 0, "a refused angle without a message");
    } else {
        require(printed == 0, "an accepted angle with a message");
        require(degrees >= -360.0f && degrees <= 360.0f, "an accepted angle outside -360..360 (or NaN)");
    }
    return 0;
}
