// The --list-ports output: the serial ports present, for the operator to
// find the one to connect to.
//
//   print_serial_ports("/sys", "/dev", out)   the listing; its exit status
#pragma once

#include <cstdio>

// Writes one line per port to `out`: the path it is opened by (on
// Windows its COM name), then the COM names that open it; below it, one
// indented "what: value" line per detail the system gives (name, device,
// driver, usb, manufacturer, product, serial, by-id), control characters
// shown as \xNN. With no port found it says so on standard error.
// `sysfs_root` and `dev_root` are the system's folders on Linux ("/sys",
// "/dev"). Returns the exit status: 0, or 1 when no port was found.
int print_serial_ports(const char *sysfs_root, const char *dev_root, std::FILE *out);
