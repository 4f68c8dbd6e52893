// The byte-by-byte echo test of the link to the device.
#pragma once

// Runs the test for the iteration count that the word gives, on the open
// connection. Every failure from the test command on ends the connection.
// Returns whether the test passed (every byte came back, the end byte
// went out).
bool serial_test(const char *count_text);
