// What the utility sends a device, for the tests that compare every byte
// a device received.
//
//   VERSION_REQUEST                      what asks the device for its version
//   serialtest_pattern(iterations)       the bytes of a serial test
#pragma once

#include <string>

// The request for the version: Ctrl-C ends any partial line, then the
// command.
inline const std::string VERSION_REQUEST("\x03\nversion\n", 10);

// The bytes of a serial test of the given iterations: '@' to '~' each.
inline std::string serialtest_pattern(int iterations)
{
    std::string bytes;
    for (int i = 0; i < iterations; ++i)
        for (int c = 0x40; c <= 0x7E; ++c)
            bytes += static_cast<char>(c);
    return bytes;
}
