/*
 * Prints the serial-port listing from the entries that list_serial_ports returns. Each device path
 * and each non-empty detail passes through printable_name into a fixed buffer before it is
 * printed. An empty list prints a notice on standard error and returns status 1.
 */
#include "commands/port_listing.h"

#include "common/printable_name.h"
#include "serial/port_list.h"

#include <array>

namespace {

// The longest field, every byte of it escaped.
using shown_text = std::array<char, 4 * 512 + 1>;

template <size_t N>
void print_detail(std::FILE *out, const char *what, const std::array<char, N> &value)
{
    // An empty field, one whose first byte is zero, prints no line at all.
    if (value[0] == '\0')
        return;
    shown_text shown{};
    std::fprintf(out, "    %s: %s\n", what, printable_name(value.data(), shown.data(), shown.size()));
}

} // namespace

int print_serial_ports(const char *sysfs_root, const char *dev_root, std::FILE *out)
{
    const std::vector<port_entry> ports = list_serial_ports(sysfs_root, dev_root);
    if (ports.empty()) {
        std::fputs("brindlehost: no serial port found\n", stderr);
        return 1;
    }
    for (const port_entry &port : ports) {
        shown_text shown{};
        std::fputs(printable_name(port.device.data(), shown.data(), shown.size()), out);
        // Bit n-1 of com_numbers stands for COMn, so only COM1 to COM32 can appear. For example,
        // com_numbers 0x5 prints " COM1 COM3".
        for (int number = 1; number <= 32; ++number)
            if ((port.com_numbers & (std::uint32_t{1} << (number - 1))) != 0)
                std::fprintf(out, " COM%d", number);
        std::fputc('\n', out);
        print_detail(out, "name", port.description);
        print_detail(out, "device", port.system_device);
        print_detail(out, "driver", port.driver);
        print_detail(out, "usb", port.usb_id);
        print_detail(out, "manufacturer", port.manufacturer);
        print_detail(out, "product", port.product);
        print_detail(out, "serial", port.serial_number);
        print_detail(out, "by-id", port.by_id);
    }
    return 0;
}
