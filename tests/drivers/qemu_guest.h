// A Linux guest under QEMU whose console is a shell that runs the lines it
// is sent (tests/drivers/guest/init), and whose monitor plugs devices in
// and out.
//
//   qemu_guest guest(files, {"-chardev", "pty,id=uart", ...}, monitor_path);
//   std::string line = guest.pty_of("uart");   // start the device there
//   guest.boot();
//   guest_run run = guest.run("brindlehost -e 'connect /dev/ttyS1'", 60);
//   guest.monitor("device_del adapter");
//
// Every wait is bounded: a wedged guest makes the call fail, and the
// guest is killed when the object goes.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// What prepare.sh made: the kernel and the initramfs.
struct guest_files {
    std::string kernel;
    std::string initramfs;
};

// What a line printed (standard error joined, carriage returns dropped)
// and its status; status -1 when no end marker came within the bound.
struct guest_run {
    std::string output;
    int status = -1;
};

class qemu_guest {
  public:
    qemu_guest(const guest_files &files, const std::vector<std::string> &devices, const std::string &monitor_path);
    ~qemu_guest();
    qemu_guest(const qemu_guest &) = delete;
    qemu_guest &operator=(const qemu_guest &) = delete;

    // The pseudo-terminal QEMU made for the chardev of that id ("" if none).
    std::string pty_of(const std::string &id);

    // Waits for the guest to reach its shell.
    void boot();

    // Whether the guest has reached its shell; else why not.
    bool ready() const { return ready_; }
    const std::string &failure() const { return failure_; }

    // Runs the line in a subshell of the guest's shell (standard input
    // /dev/null) and waits for its end.
    guest_run run(const std::string &line, int timeout_seconds);

    // Sends a command to the monitor; what it answered ("" when a
    // command such as device_add went through).
    std::string monitor(const std::string &command);

    // Everything the console printed since the guest started.
    const std::string &console() const { return console_; }

  private:
    // Reads the console until `text` shows after `from`; its position, or npos.
    size_t await(const std::string &text, size_t from, int timeout_seconds);

    pid_t pid_ = -1;
    int console_in_ = -1;
    int console_out_ = -1;
    int monitor_fd_ = -1;
    int next_mark_ = 0;
    bool ready_ = false;
    std::string failure_;
    std::string console_;
};
