// The serial ports present on the machine, as the system describes them:
// read from sysfs and /dev on Linux, from the registry on Windows, never
// by opening a port (an open could disturb a device in use, or reset it).
//
//   list_serial_ports(sysfs_root, dev_root)   the ports, in name order
//   sort_ports(ports)                         that order, for the platform files
//
// It prints nothing: commands/port_listing shows what it found.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

// One port and what the system tells about it; a field it does not tell
// stays empty.
struct port_entry {
    std::array<char, 32> name{};           // "ttyUSB0"; "COM3" on Windows
    std::array<char, 512> device{};        // the path it is opened by: "/dev/ttyUSB0"; "COM3"
    std::array<char, 128> description{};   // Windows: the friendly name, "USB Serial Port (COM3)"
    std::array<char, 128> system_device{}; // Windows: the kernel's name, "\Device\VCP0"
    std::array<char, 64> driver{};         // "ftdi_sio", "serial8250"; the service on Windows
    std::array<char, 16> usb_id{};         // vendor:product, "0403:6001"
    std::array<char, 128> manufacturer{};
    std::array<char, 128> product{};
    std::array<char, 128> serial_number{};
    std::array<char, 512> by_id{}; // its link in /dev/serial/by-id, the name that stays
    std::uint32_t com_numbers = 0; // bit n-1: "COMn" opens this port (Linux)
};

// The ports present, in the order of their names (ttyS2 before ttyS10).
// On Linux the system's folders are `sysfs_root` and `dev_root` ("/sys"
// and "/dev" for the real machine); they are not looked at on Windows.
// An entry that cannot be read, or a link that leads nowhere, leaves out
// what it would tell, or the port when it tells whether one is there.
std::vector<port_entry> list_serial_ports(const char *sysfs_root, const char *dev_root);

// Puts the ports in the order of their names, numbers by their value;
// for the platform files.
void sort_ports(std::vector<port_entry> &ports);
