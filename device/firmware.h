// The firmware update through the device's firmware loader: the device is
// stopped and reset into its loader, the loader greeted, and the records
// of a checked Intel HEX file sent one by one until each is accepted.
//
// The interface, in the order one uses it:
//   firmware_file       the file as its check left it (the caller opens and
//                       checks it: hexfile/inhexverify.h)
//   firmware_watcher    what the operator sees and answers while it runs
//   firmware_update     the dialogue; a result and, on failure, a
//                       firmware_failure that tells what to show
// Nothing here prints.
#pragma once

#include "common/device_protocol.h"
#include "common/device_timing.h"
#include "common/file_stamp.h"
#include "hexfile/inhexverify.h"
#include "serial/serial_port.h"

#include <array>
#include <cstdint>
#include <cstdio>

// The part of the answer buffer in which the loader's answers are looked for.
inline constexpr int32_t FIRMWARE_ANSWER_WINDOW = 20;

// Replies other than an acknowledgement after which the update gives up.
inline constexpr int32_t FIRMWARE_MAX_ERRORS = 10;

// Results of the update. The first four belong to whoever opens and
// checks the file; the dialogue returns the others.
enum firmware_result : int32_t {
    FIRMWARE_OK = 0,
    FIRMWARE_NO_FILE_NAME = -1,
    FIRMWARE_CANNOT_OPEN = -2,
    FIRMWARE_BAD_FILE = -4,        // the file failed its check
    FIRMWARE_PORT_NOT_OPENED = -5, // at either opening, or closed before the reset
    FIRMWARE_NO_PROMPT = -6,       // the loader did not announce itself
    FIRMWARE_NOT_WRITTEN = -7,     // the interrupt, the reset or the sync not written
    FIRMWARE_NO_SYNC = -8,         // no acknowledgement of the sync
    FIRMWARE_IDENTIFIER_NOT_WRITTEN = -9,
    FIRMWARE_IDENTIFIER_REFUSED = -10, // no acknowledgement of the identifier
    FIRMWARE_RECORD_NOT_WRITTEN = -11,
    FIRMWARE_TOO_MANY_ERRORS = -12, // ten replies other than an acknowledgement
    FIRMWARE_LOADER_FATAL = -13,
    FIRMWARE_LOADER_FULL = -14,
    // The file read for sending is not the file that was checked: changed,
    // cut short or grown since, or a record no longer sound. Nothing is
    // sent once a difference has been seen.
    FIRMWARE_FILE_CHANGED = -15,
    // A read of the port failed for good: the port does no more I/O and the
    // program is to end.
    FIRMWARE_PORT_LOST = -16,
};

// The file as it was checked, to prove that what is read for sending is
// the same. Stamped before the check, so that a change while it reads
// counts too; a file that could not be stamped keeps the empty stamp,
// which no later look matches.
struct firmware_file {
    const char *name; // as the operator gave it
    std::FILE *fp;    // open from its check to its last record
    file_stamp stamp;
    inhex_summary summary;
};

// The operator's side of a running update.
class firmware_watcher {
  public:
    // A port has been opened for the update (for the device, then for its
    // loader).
    virtual void port_opened(serial_port &port) = 0;
    // The device has been stopped: the last chance to stop before its
    // reset. Returns when the operator lets the update go on.
    virtual void await_go_ahead() = 0;
    // The loader acknowledged the sync.
    virtual void loader_synchronised() = 0;
    // The records are about to be read again for sending; then the first
    // is due (the transfer's time starts).
    virtual void records_begin() = 0;
    virtual void transfer_started() = 0;
    // The loader accepted record `sent` of `total`.
    virtual void record_accepted(int32_t sent, int32_t total) = 0;
    // The loader did not accept the record on file line `line` (reply 0:
    // none came); it is sent again, once the line has fallen quiet.
    virtual void record_resent(unsigned char reply, unsigned long line) = 0;
    // Every record was accepted.
    virtual void records_done() = 0;

  protected:
    ~firmware_watcher() = default;
};

// Which write did not reach the port (FIRMWARE_NOT_WRITTEN and the other
// results of a write).
enum class firmware_write {
    interrupt,
    reset,
    sync,
    identifier,
    record,
};

// How the file read for sending differs from the file checked
// (FIRMWARE_FILE_CHANGED).
enum class firmware_change {
    before_records,    // its stamp, before the first record was read
    stamp,             // its stamp, at a record
    record_too_many,   // a record beyond the checked count, on `line`
    record_unsound,    // a record that fails its check now, on `line`
    records_missing,   // it ended after `sent` of its `total` records
    at_end,            // its stamp or its records' fingerprint, at the end
};

// What the messages of a failed update need to tell.
struct firmware_failure {
    port_fault fault{};                          // of a failed open or write, or the final fault
    firmware_write unwritten = firmware_write::interrupt;
    firmware_change change = firmware_change::at_end;
    // An answer window that did not hold what was waited for: the counts
    // of its two reads and the window as it stood afterwards.
    int32_t first_read = 0;
    int32_t rest_read = 0;
    std::array<unsigned char, FIRMWARE_ANSWER_WINDOW> answer{};
    unsigned long line = 0; // the file line of the record concerned
    int32_t sent = 0;       // records accepted
    int32_t total = 0;      // records of the checked file
    int32_t record_fault = 0;                    // record_unsound: the check's result
    std::array<char, FIRMWARE_LINE_SIZE + 1> record{}; // record_unsound: the record line
};

// Replaces the device's firmware with the records of the checked file,
// over the port, open at FIRMWARE_SPEED, which the update opens again
// after the reset (the loader starts on a freshly opened line). The port
// stays with its holder however the update ends; after FIRMWARE_PORT_LOST
// the failure holds the port's final fault. What is sent is proved to be
// what was checked: the file's stamp before each record and at the end,
// each record checked again as it is read, the record count and the
// records' fingerprint at the end.
firmware_result firmware_update(serial_port &port, const device_timing &timing, const firmware_file &file,
                                firmware_watcher &watcher, firmware_failure &failure);
