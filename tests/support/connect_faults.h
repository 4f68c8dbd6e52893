// The emulator's faults of the version reply that a connect waits for,
// and how the connect dialogue ends on each: the dialogue's tests
// (tests/device) check its result and the reply it kept, the connect
// command's tests (tests/commands) what the program prints of them.
#pragma once

#include "device/connection.h"

#include <string>
#include <vector>

struct connect_fault {
    std::vector<std::string> options; // brindlesim's
    connect_result result;
    // The reply as the dialogue kept it, for the message's dump (only a
    // reply without the product name is dumped).
    std::string reply;
};

inline const std::vector<connect_fault> CONNECT_FAULTS = {
    {{"--version-first"}, CONNECT_NO_VERSION, ""},
    // What the emulator sends: the echo of the line feed, its prompt, the
    // echo of the command and its reply.
    {{"--no-product"}, CONNECT_NO_PRODUCT, "\nBrindl> version\nAPRS Digipeater Version 2.83\r\nBrindl> "},
    {{"--silent"}, CONNECT_NO_PRODUCT, ""},
};
