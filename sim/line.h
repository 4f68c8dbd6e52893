// The line the device plays on, as the link uses it: the emulator's own
// pseudo-terminal (pty_line.h) or a line it was given, played as the
// device's end of a wire (wire_line.h).
//
//   fd(), name()                   what to wait on, what the host opens
//   read(buffer, room)             what came from the host
//   write(bytes, count)            what the device sends, as far as the line takes it
//   speed()                        the line's speed
//   sees_reopen()                  whether the host's reopening of its port shows
//   switch_speed(speed, waits)     the device's own switch of speed
//   release()                      what the line changed put back, at every end
#pragma once

#include "common/deadline.h"

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// What one read of the line brought.
enum class line_event {
    data,    // `count` bytes from the host
    flushed, // the host discarded its input: it has (re)opened its port
    nothing, // nothing for now (an interrupted read, an event of no interest)
    gone     // the line has hung up
};

struct line_input {
    line_event event;
    size_t count;
};

// The waits a line that switches its own speed needs of the link: what
// is queued leaves first, and the line waits in waits that a stop signal
// ends.
class line_waits {
  public:
    // Sends what is queued at the line's pace.
    virtual void send_queued() = 0;
    // Waits until `when` without taking anything from the line.
    virtual void rest_until(monotonic_time when) = 0;

  protected:
    ~line_waits() = default;
};

class sim_line {
  public:
    sim_line() = default;
    sim_line(const sim_line &) = delete;
    sim_line &operator=(const sim_line &) = delete;
    virtual ~sim_line() = default;

    // The descriptor to poll: readable when a read brings something.
    virtual int fd() const = 0;
    // The path of the line that the host opens.
    virtual const char *name() const = 0;
    // One read of at most `room` bytes into buffer.
    virtual line_input read(unsigned char *buffer, size_t room) = 0;
    // One write: the number of bytes the line took, or -1 with errno set.
    virtual ssize_t write(const unsigned char *bytes, size_t count) = 0;
    // The line's speed in bits per second (0 when unknown).
    virtual uint32_t speed() = 0;
    // Whether the host's reopening of its port shows (as a flush).
    virtual bool sees_reopen() const = 0;
    // The device switches its end of the line to `speed`, after what is
    // on its way has left at the old one. False where the host sets the
    // line's speed and the device cannot.
    virtual bool switch_speed(uint32_t speed, line_waits &waits) = 0;
    // Puts back what the line changed beyond its settings; done at every
    // end of the run, the device's vanishing included.
    virtual void release() = 0;
};
