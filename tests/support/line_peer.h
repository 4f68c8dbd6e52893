// The test's own end of a serial line on a pseudo-terminal, byte by byte.
//
// As the device, on a fresh pseudo-terminal whose other side the utility
// (or the in-process serial layer) opens as its port:
//
//   line_peer device;                        // path() is the port's line
//   device.play([](line_peer &line) {        // the device, in a thread
//       std::string command = line.read_line(3000);
//       line.send("\x06");
//   });
//   ... drive the utility against device.path() ...
//   device.finish();                         // stop waiting, join
//
// As the host, on a line someone else plays the device on (the emulator):
//
//   line_peer host(device.slave_path(), 19200);   // opened raw at 19200
//   host.send("version\n");
//   std::string reply = host.read_until_quiet(3000, 200);
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

class line_peer {
  public:
    // The device end of a fresh pseudo-terminal. Its other side stays open
    // here as well, so the line keeps its settings and keeps working while
    // the utility closes and reopens its port.
    line_peer();
    // The host end of an existing line, opened raw at `speed` bits per
    // second; 0 leaves the line's settings as they are.
    explicit line_peer(const std::string &path, uint32_t speed = 0);
    ~line_peer();
    line_peer(const line_peer &) = delete;
    line_peer &operator=(const line_peer &) = delete;

    bool ready() const { return fd_ >= 0; }
    // The line the other side opens (the device end), or the one opened.
    const std::string &path() const { return path_; }

    // Writes all the bytes; false when the line refused them.
    bool send(const std::string &bytes);

    // The next byte, or -1 when none came within the time-out, the line
    // ended, or finish() was called while waiting.
    int read_byte(int timeout_ms);
    // What one read takes from the line once something is there; "" as
    // read_byte gives -1.
    std::string read_some(int timeout_ms);
    // Bytes through the next line feed, each within the time-out; what
    // came when one did not.
    std::string read_line(int timeout_ms);
    // Bytes until the line has been quiet for quiet_ms; the first may take
    // first_ms.
    std::string read_until_quiet(int first_ms, int quiet_ms);

    // Runs the script in a thread of its own, while the test drives the
    // other side. One script at a time.
    void play(std::function<void(line_peer &)> script);
    // Tells a script still waiting for bytes that none will come (its
    // reads give up as soon as the line is quiet), and waits for it to
    // end. Also done on destruction.
    void finish();

  private:
    // Until bytes can be read: false at the deadline, when the line hung
    // up, or (checked every few milliseconds) once finish() was called.
    bool wait_for_bytes(std::chrono::steady_clock::time_point deadline);

    int fd_ = -1;
    int other_side_ = -1; // the device end holds the slave side open too
    std::string path_;
    std::atomic<bool> finishing_{false};
    std::thread script_;
};
