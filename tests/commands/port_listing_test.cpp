// The list of serial ports, read from a sysfs and a /dev made in the
// test's folder as the kernel and udev lay them out: class/tty entries
// leading into the device tree, driver links, the USB device's
// attributes above the port, /dev/serial/by-id links.
#include "commands/port_listing.h"

#include "tests/support/console_capture.h"
#include "tests/support/environment.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

class FakeSystem : public ::testing::Test {
  protected:
    void SetUp() override
    {
        fs::create_directories(sys_ + "/class/tty");
        fs::create_directories(dev_ + "/serial/by-id");
    }

    static void write(const std::string &path, const std::string &text)
    {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    static void link(const std::string &target, const std::string &path)
    {
        fs::create_directories(fs::path(path).parent_path());
        std::error_code already_there;
        fs::create_symlink(target, path, already_there);
    }

    // A tty of the device folder given, its driver (bus/drivers/name)
    // linked there; with `node`, its node in /dev.
    void add_tty(const std::string &name, const std::string &device, const std::string &driver, bool node = true)
    {
        const std::string tty = device + "/tty/" + name;
        fs::create_directories(tty);
        link(device, tty + "/device");
        if (!driver.empty())
            link(sys_ + "/bus/" + driver, device + "/driver");
        link(tty, sys_ + "/class/tty/" + name);
        if (node)
            write(dev_ + "/" + name, "");
    }

    // A ttyS of the 8250 driver whose UART is of that type (0: none), as
    // kernels with the serial core's own bus have it: the port and its
    // controller between the tty and the 8250 device.
    void add_uart(const std::string &name, const std::string &type, bool node = true)
    {
        const std::string platform = sys_ + "/devices/platform/serial8250";
        const std::string port = platform + "/serial8250:0/serial8250:0." + name.substr(4);
        link(sys_ + "/bus/platform/drivers/serial8250", platform + "/driver");
        link(sys_ + "/bus/serial-base/drivers/ctrl", platform + "/serial8250:0/driver");
        add_tty(name, port, "serial-base/drivers/port", node);
        write(port + "/tty/" + name + "/type", type);
    }

    // The folder of a USB device with the attributes given ("name=value"
    // lines), the folder of its first interface returned.
    std::string add_usb_device(const std::string &bus_id, const std::string &attributes)
    {
        const std::string device = sys_ + "/devices/pci0000:00/usb1/" + bus_id;
        std::istringstream lines(attributes);
        for (std::string line; std::getline(lines, line);)
            write(device + "/" + line.substr(0, line.find('=')), line.substr(line.find('=') + 1) + "\n");
        return device + "/" + bus_id + ":1.0";
    }

    std::string list(int expected_status)
    {
        console_capture console;
        EXPECT_EQ(print_serial_ports(sys_.c_str(), dev_.c_str(), console.out()), expected_status);
        return console.text();
    }

    temp_folder root_;
    const std::string sys_ = root_.file("sys");
    const std::string dev_ = root_.file("dev");
};

TEST_F(FakeSystem, PortsWithTheirDetailsInTheOrderOfTheirNumbers)
{
    // UARTs: ttyS0 has none behind it, ttyS2 no node in /dev, ttyS4 a
    // type that cannot be read; ttyS1, ttyS3 and ttyS10 are there.
    add_uart("ttyS0", "0\n");
    add_uart("ttyS1", "4\n");
    add_uart("ttyS2", "4\n", false);
    add_uart("ttyS3", "4\n");
    add_uart("ttyS10", "4\n");
    add_uart("ttyS4", "4\n");
    const std::string type4 = sys_ + "/class/tty/ttyS4/type";
    fs::remove(type4);
    fs::create_directories(type4);
    // An FTDI adapter: the usb-serial port below the interface.
    const std::string ftdi = add_usb_device(
        "1-2", "idVendor=0403\nidProduct=6001\nmanufacturer=FTDI\nproduct=FT232R USB UART\nserial=A50285BI");
    add_tty("ttyUSB0", ftdi + "/ttyUSB0", "usb-serial/drivers/ftdi_sio");
    link("../../ttyUSB0", dev_ + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    link("../../ttyUSB9", dev_ + "/serial/by-id/usb-gone-if00-port0");
    // A modem class device whose texts hold control characters; no
    // serial number.
    const std::string acm = add_usb_device("1-3", "idVendor=2341\nidProduct=0043\nmanufacturer=Evil\x1b]0;t\x07");
    add_tty("ttyACM0", acm, "usb/drivers/cdc_acm");
    // A port whose device link leads nowhere: listed, without details.
    fs::create_directories(sys_ + "/devices/virtual/tty/ttyUSB1");
    link(sys_ + "/devices/gone", sys_ + "/devices/virtual/tty/ttyUSB1/device");
    link(sys_ + "/devices/virtual/tty/ttyUSB1", sys_ + "/class/tty/ttyUSB1");
    write(dev_ + "/ttyUSB1", "");
    // Ttys that are not serial ports.
    for (const char *name : {"tty0", "ttyS", "ttySx", "console", "ttyprintk"})
        add_tty(name, sys_ + "/devices/virtual/tty", "");

    port_mapping com3(3, dev_ + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    port_mapping com4(4, dev_ + "/ttyACM0");
    port_mapping com5(5, dev_ + "/ttyUSB9");
    // COM2 and COM11 by the ttyS rule; COM4 is mapped away from ttyS3.
    const std::string &d = dev_;
    EXPECT_EQ(list(0), d +
                           "/ttyACM0 COM4\n"
                           "    driver: cdc_acm\n"
                           "    usb: 2341:0043\n"
                           "    manufacturer: Evil\\x1B]0;t\\x07\n" +
                           d +
                           "/ttyS1 COM2\n"
                           "    driver: serial8250\n" +
                           d +
                           "/ttyS3\n"
                           "    driver: serial8250\n" +
                           d +
                           "/ttyS10 COM11\n"
                           "    driver: serial8250\n" +
                           d +
                           "/ttyUSB0 COM3\n"
                           "    driver: ftdi_sio\n"
                           "    usb: 0403:6001\n"
                           "    manufacturer: FTDI\n"
                           "    product: FT232R USB UART\n"
                           "    serial: A50285BI\n"
                           "    by-id: " +
                           d + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\n" + d + "/ttyUSB1\n");
}

TEST_F(FakeSystem, NoPortIsAFailure)
{
    add_uart("ttyS0", "0\n");
    add_uart("ttyS1", "4\n", false);
    EXPECT_EQ(list(1), "");
    fs::remove_all(sys_);
    EXPECT_EQ(list(1), "");
}

// A machine with thousands of adapters, each with its by-id link: every
// port finds its own link (the first by name where it has two) and COM
// name, and the listing takes a moment, not the half minute of a search
// through every link for every port.
TEST_F(FakeSystem, ThousandsOfPortsWithTheirLinksAreListedAtOnce)
{
    constexpr int PORTS = 2000;
    // As few files as show it: each port's tty folder is its device, and
    // its node a FIFO (only its identity counts).
    const std::string usb = sys_ + "/devices/usb";
    fs::create_directories(usb);
    for (int n = 0; n < PORTS; ++n) {
        const std::string name = "ttyUSB" + std::to_string(n);
        const std::string tty = usb + "/" + name;
        fs::create_directory(tty);
        fs::create_symlink(sys_ + "/bus/usb-serial/drivers/ftdi_sio", tty + "/driver");
        fs::create_symlink(tty, tty + "/device");
        fs::create_symlink(tty, sys_ + "/class/tty/" + name);
        ASSERT_EQ(mkfifo((dev_ + "/" + name).c_str(), 0600), 0);
        fs::create_symlink("../../" + name,
                           dev_ + "/serial/by-id/usb-Maker_Adapter_" + std::to_string(n) + "-if00-port0");
    }
    link("../../ttyUSB7", dev_ + "/serial/by-id/aaa-second-name-of-7");
    port_mapping com20(20, dev_ + "/ttyUSB1999");

    const auto start = std::chrono::steady_clock::now();
    const std::string listing = list(0);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(5));

    const auto entry = [&](int n, const std::string &by_id, const std::string &com = "") {
        return dev_ + "/ttyUSB" + std::to_string(n) + com + "\n    driver: ftdi_sio\n    by-id: " + dev_ +
               "/serial/by-id/" + by_id + "\n";
    };
    const auto adapter = [](int n) { return "usb-Maker_Adapter_" + std::to_string(n) + "-if00-port0"; };
    EXPECT_EQ(listing.rfind(entry(0, adapter(0)), 0), 0u) << listing.substr(0, 300);
    for (const std::string &expected :
         {entry(2, adapter(2)) + entry(3, adapter(3)), entry(7, "aaa-second-name-of-7"),
          entry(9, adapter(9)) + entry(10, adapter(10)), entry(1999, adapter(1999), " COM20")})
        EXPECT_NE(listing.find(expected), std::string::npos) << expected;
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 3 * PORTS);
}

} // namespace
