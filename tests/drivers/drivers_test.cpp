// The utility in a Linux guest under QEMU, on the kernel's own serial
// drivers: the 8250 UART driver (/dev/ttyS1) and ftdi_sio behind QEMU's
// emulated FTDI adapter (/dev/ttyUSB0), with brindlesim playing the device
// on the host behind each. The guest (tests/drivers/guest) is booted once
// for all the tests here; prepare.sh made it.
#include "tests/drivers/qemu_guest.h"
#include "tests/support/program_run.h"
#include "tests/support/sim_runner.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_folder.h"

#include "common/deadline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

const std::string GUEST_DIR = BRINDLE_DRIVERS_GUEST_DIR;

// The two devices and the users that run the utility on them: root on the
// UART, the ordinary user of the devices' group on the adapter.
struct port_case {
    const char *path;
    const char *utility;
};
constexpr port_case PORTS[] = {{"/dev/ttyS1", "brindlehost"}, {"/dev/ttyUSB0", "op"}};

// The devices play on the pseudo-terminals behind QEMU's chardevs. A
// third device, on a chardev that the adapter is plugged into for the
// purpose, answers 150 ms late, so that a download lasts seconds and an
// unplug can land within it.
struct rig {
    std::string uart_log = test_folder() + "/uart.log";
    std::string usb_log = test_folder() + "/usb.log";
    std::string slow_log = test_folder() + "/slow.log";
    qemu_guest guest{guest_files{GUEST_DIR + "/kernel/vmlinuz", GUEST_DIR + "/initramfs.gz"},
                     {"-chardev", "pty,id=uart", "-device", "isa-serial,chardev=uart", "-device", "qemu-xhci",
                      "-chardev", "pty,id=usb", "-device", "usb-serial,chardev=usb,id=adapter", "-chardev",
                      "pty,id=slow"},
                     test_folder() + "/monitor"};
    sim_device uart{{"--device", guest.pty_of("uart"), "--line-speed", "--dl-log", uart_log, "--fw-log", uart_log}};
    sim_device usb{{"--device", guest.pty_of("usb"), "--line-speed", "--dl-log", usb_log, "--fw-log", usb_log}};
    sim_device slow{{"--device", guest.pty_of("slow"), "--line-speed", "--latency", "150", "--dl-log", slow_log}};

    bool started() const { return uart.started() && usb.started() && slow.started(); }
};

size_t line_count(const std::string &path)
{
    const std::string text = read_file(path);
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

class Drivers : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        skip_reason_ = read_file(GUEST_DIR + "/skip-reason");
        if (!skip_reason_.empty())
            return;
        rig_ = std::make_unique<rig>();
        if (rig_->started())
            rig_->guest.boot();
    }
    static void TearDownTestSuite() { rig_.reset(); }

    void SetUp() override
    {
        if (!skip_reason_.empty())
            GTEST_SKIP() << skip_reason_;
        ASSERT_TRUE(rig_ && rig_->started()) << "the emulators did not start";
        ASSERT_TRUE(rig_->guest.ready()) << rig_->guest.failure();
    }

    static guest_run run(const std::string &line, int timeout_seconds = 120)
    {
        return rig_->guest.run(line, timeout_seconds);
    }

    static inline std::string skip_reason_;
    static inline std::unique_ptr<rig> rig_;
};

TEST_F(Drivers, ConnectBaudSerialtestDownloadAndFirmware)
{
    for (const port_case &port : PORTS) {
        SCOPED_TRACE(port.path);
        const std::string utility = port.utility;
        const std::string connect = " -e " + shell_quoted("connect " + std::string(port.path));

        guest_run link = run(utility + connect +
                             " -e 'baud 38400' -e 'serialtest 2' -e 'baud 19200' -e 'serialtest 1' -e disconnect");
        EXPECT_EQ(link.status, 0) << link.output;
        EXPECT_EQ(link.output, "Connecting at 19200...\n\aConnected at 19200\n"
                               "Connecting at 38400...\n\aConnected at 38400\n"
                               "..\nSerial test passed: wrote 126 characters\n"
                               "Connecting at 19200...\n\aConnected at 19200\n"
                               ".\nSerial test passed: wrote 63 characters\nDisconnected\n");

        guest_run download =
            run(utility + " -e 'configure station.cfg' -e 'rules station.rul'" + connect + " -e download");
        EXPECT_EQ(download.status, 0) << download.output;
        EXPECT_NE(download.output.find("Downloading Configuration succeeded\nDownloading Rules succeeded\n"),
                  std::string::npos)
            << download.output;

        guest_run firmware =
            run(utility + " -y -e " + shell_quoted("firmware " + std::string(port.path) + " firmware.hex"));
        EXPECT_EQ(firmware.status, 0) << firmware.output;
        EXPECT_NE(firmware.output.find("Firmware update succeeded!"), std::string::npos) << firmware.output;
    }
}

// While the utility holds a port, nobody else opens it, root included; the
// adapter's latency timer is at its lowest then and back at its old value
// after (QEMU's FTDI chip reports 0 where a real one reports 16).
TEST_F(Drivers, ASecondOpenerIsRefusedAndTheAdapterRunsAtLowLatencyWhileHeld)
{
    const std::string latency = "cat /sys/bus/usb-serial/devices/ttyUSB0/latency_timer";
    const guest_run before = run(latency);
    ASSERT_EQ(before.status, 0) << before.output;
    ASSERT_NE(before.output, "1\n");
    for (const port_case &port : PORTS) {
        SCOPED_TRACE(port.path);
        const std::string path = port.path;
        const bool adapter = path == "/dev/ttyUSB0";
        // The holder keeps the port until /tmp/hold.stop appears.
        ASSERT_EQ(run("rm -f /tmp/hold.*; ( ( echo " + shell_quoted("connect " + path) +
                      "; while [ ! -e /tmp/hold.stop ]; do sleep 0.2; done; echo exit ) | op >/tmp/hold.out 2>&1;"
                      " echo $? >/tmp/hold.status ) &")
                      .status,
                  0);
        guest_run held = run("await /tmp/hold.out 'Connected at' 60; tail -n 2 /tmp/hold.out");
        ASSERT_EQ(held.status, 0) << held.output;
        if (adapter) {
            EXPECT_EQ(run(latency).output, "1\n");
        }

        for (const char *utility : {"op", "brindlehost"}) {
            guest_run second = run(std::string(utility) + " -e " + shell_quoted("connect " + path));
            EXPECT_EQ(second.status, 1) << utility;
            EXPECT_NE(second.output.find(path + " is in use by another program"), std::string::npos)
                << utility << ": " << second.output << "the holder said: " << run("cat /tmp/hold.out").output;
        }

        guest_run ended = run("touch /tmp/hold.stop; await /tmp/hold.status . 30; cat /tmp/hold.status");
        EXPECT_EQ(ended.output, "0\n");
        if (adapter) {
            EXPECT_EQ(run(latency).output, before.output);
        }
        // Free again for the next opener.
        EXPECT_EQ(run("op -e " + shell_quoted("connect " + path) + " -e disconnect").status, 0);
    }
}

TEST_F(Drivers, TheListOfPortsNamesBothDrivers)
{
    guest_run list = run("op --list-ports");
    ASSERT_EQ(list.status, 0) << list.output;
    // A port's lines: its own, then its details indented.
    auto block_of = [&](const std::string &device) {
        size_t at = 0;
        while ((at = list.output.find(device, at)) != std::string::npos) {
            const char after = list.output[at + device.size()];
            if ((at == 0 || list.output[at - 1] == '\n') && (after == ' ' || after == '\n'))
                break;
            at += device.size();
        }
        if (at == std::string::npos)
            return std::string();
        size_t end = list.output.find('\n', at);
        while (end != std::string::npos && end + 1 < list.output.size() && list.output[end + 1] == ' ')
            end = list.output.find('\n', end + 1);
        return list.output.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    };
    const std::string adapter = block_of("/dev/ttyUSB0");
    EXPECT_NE(adapter.find("\n    driver: ftdi_sio\n"), std::string::npos) << list.output;
    EXPECT_NE(adapter.find("\n    usb: 0403:6001"), std::string::npos) << list.output;
    const std::string uart = block_of("/dev/ttyS1");
    EXPECT_EQ(uart.rfind("/dev/ttyS1 COM2\n", 0), 0u) << list.output;
    // The 8250 driver's ports on the PC's plug-and-play bus.
    EXPECT_NE(uart.find("\n    driver: serial\n"), std::string::npos) << list.output;
}

// An adapter pulled out during a transfer: the run fails on the read, and
// the adapter plugged in again during the utility's closing pause comes
// back under its old name, which works at once. The download goes to the
// slow device; the firmware update, of a 16 KiB image, to the usual one.
TEST_F(Drivers, AnAdapterUnpluggedDuringATransferFailsTheRunAndComesBackUnderItsName)
{
    struct transfer {
        const char *name;
        const char *chardev;
        const char *commands;
        const char *succeeded;
    };
    const transfer TRANSFERS[] = {
        {"download", "slow", "-e 'configure station.cfg' -e 'rules station.rul' -e 'connect /dev/ttyUSB0' -e download",
         "Downloading Rules succeeded"},
        {"firmware update", "usb", "-y -e 'firmware /dev/ttyUSB0 large.hex'", "Firmware update succeeded"},
    };
    // QEMU lets go of the unplugged adapter's chardev and id a moment after
    // the guest has seen it go: until then it refuses the same again.
    auto plug = [](const std::string &chardev) {
        std::string answer;
        const monotonic_time deadline = deadline_after_ms(30 * 1000);
        do {
            answer = rig_->guest.monitor("device_add usb-serial,chardev=" + chardev + ",id=adapter");
            if (answer.find("in use") == std::string::npos && answer.find("Duplicate") == std::string::npos)
                break;
            usleep(200 * 1000);
        } while (milliseconds_until(deadline) > 0);
        return run("own /dev/ttyUSB0 30; ls /dev | grep ttyUSB").output + answer;
    };
    auto unplug = [] {
        rig_->guest.monitor("device_del adapter");
        return run("gone /dev/ttyUSB0 30").status;
    };
    for (const transfer &t : TRANSFERS) {
        SCOPED_TRACE(t.name);
        const std::string log = std::string(t.chardev) == "slow" ? rig_->slow_log : rig_->usb_log;
        if (std::string(t.chardev) != "usb") {
            ASSERT_EQ(unplug(), 0);
            ASSERT_EQ(plug(t.chardev).rfind("ttyUSB0\n", 0), 0u);
        }
        const size_t before = line_count(log);
        ASSERT_EQ(run("rm -f /tmp/unplug.*; ( op " + std::string(t.commands) +
                      " >/tmp/unplug.out 2>&1; echo $? >/tmp/unplug.status ) &")
                      .status,
                  0);
        // Unplugged once the device has taken a few packets or records.
        const monotonic_time deadline = deadline_after_ms(120 * 1000);
        while (line_count(log) < before + 3 && milliseconds_until(deadline) > 0)
            usleep(50 * 1000);
        ASSERT_GE(line_count(log), before + 3) << run("cat /tmp/unplug.out").output;
        EXPECT_EQ(unplug(), 0);
        // The utility is in its closing pause once it has told the code.
        EXPECT_EQ(run("await /tmp/unplug.out 'Return code' 60").status, 0);
        const std::string back = plug("usb");
        EXPECT_EQ(back.rfind("ttyUSB0\n", 0), 0u) << back;

        guest_run failed = run("await /tmp/unplug.status . 60; cat /tmp/unplug.out; cat /tmp/unplug.status");
        std::printf("---- guest, unplugged during the %s:\n%s----\n", t.name, failed.output.c_str());
        EXPECT_NE(failed.output.find("Error: could not read on COM port /dev/ttyUSB0: "), std::string::npos);
        EXPECT_NE(failed.output.find("Return code 26, system error code "), std::string::npos);
        EXPECT_EQ(failed.output.find(t.succeeded), std::string::npos);
        // The abnormal end: SIGABRT.
        EXPECT_TRUE(failed.output.size() >= 4 && failed.output.substr(failed.output.size() - 4) == "134\n");

        guest_run again = run("op -e 'connect /dev/ttyUSB0' -e disconnect");
        EXPECT_EQ(again.status, 0) << again.output;
        EXPECT_NE(again.output.find("Connected at 19200"), std::string::npos) << again.output;
    }
}

} // namespace
