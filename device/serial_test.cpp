#include "device/serial_test.h"

#include "common/console.h"
#include "common/numbers.h"
#include "device/connection.h"
#include "device/device_reply.h"
#include "serial/serial_port.h"

#include <array>
#include <cstring>

namespace {

constexpr char TEST_COMMAND[] = "serialtest\n";
constexpr char TEST_ANSWER[] = "Begin serial test: end with <ctrl>-c";
constexpr unsigned char FIRST_BYTE = 0x40; // '@'
constexpr unsigned char LAST_BYTE = 0x7E;  // '~'
constexpr unsigned char END_BYTE = 0x03;
constexpr int32_t READ_TIMEOUT_MS = 1000;
constexpr int64_t BYTES_PER_ITERATION = LAST_BYTE - FIRST_BYTE + 1;

std::array<unsigned char, 1024> test_reply{};

} // namespace

bool serial_test(const char *count_text)
{
    int32_t count = read_decimal(count_text);
    if (count < 1) {
        con_print("\a\aError: Invalid iteration count: %ld\n", static_cast<long>(count));
        return false;
    }
    if (write_port(port_name, TEST_COMMAND, static_cast<int32_t>(std::strlen(TEST_COMMAND))) < 0) {
        con_print("\n\a\aError: wrote serialtest command, got error on port %s\n", port_name);
        disconnect_device();
        return false;
    }
    // Only the bytes of this read count: the answer must come now.
    int32_t n = read_port(port_name, test_reply.data(), static_cast<int32_t>(test_reply.size()), READ_TIMEOUT_MS);
    if (!reply_contains(test_reply.data(), n, TEST_ANSWER)) {
        con_print("\n\a\aError: did not receive the serialtest response!\n");
        dump_reply(test_reply.data(), n);
        disconnect_device();
        return false;
    }

    for (int32_t iteration = 1; iteration <= count; ++iteration) {
        for (unsigned c = FIRST_BYTE; c <= LAST_BYTE; ++c) {
            const unsigned char sent = static_cast<unsigned char>(c);
            if (write_port(port_name, &sent, 1) < 0) {
                con_print("\n\a\aError: wrote serialtest count %ld value 0x%02x, got error on port %s\n",
                          static_cast<long>(iteration), c, port_name);
                disconnect_device();
                return false;
            }
            if (read_port(port_name, test_reply.data(), 1, READ_TIMEOUT_MS) != 1) {
                con_print("\n\a\aError: did not receive the serialtest response on port %s!\n", port_name);
                disconnect_device();
                return false;
            }
            if (test_reply[0] != sent) {
                con_print("\n\a\aError: serialtest mismatch character 0x%02x, got 0x%02x\n", c,
                          static_cast<unsigned>(test_reply[0]));
                disconnect_device();
                return false;
            }
        }
        con_print(".");
    }
    // The product cannot overflow: it is counted in 64 bits.
    con_print("\nSerial test passed: wrote %lld characters\n", static_cast<long long>(count) * BYTES_PER_ITERATION);

    if (write_port(port_name, &END_BYTE, 1) < 0) {
        con_print("\n\a\aError: wrote serialtest termination command, got error on port %s\n", port_name);
        disconnect_device();
        return false;
    }
    return true;
}
