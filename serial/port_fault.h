// A failure of the serial port layer, as a value the caller decides about.
//
//   port_fault fault;                      filled by serial_port's calls
//   set_port_fault(fault, code, ...)       how the layer fills one
//   fault.text                             the message, exactly as shown
//   pause_before_ending(ms), end_without_core()
//                                          the pieces of the ending after
//                                          a final fault (shell/final_fault.h
//                                          puts them together)
//
// The layer itself prints nothing: the command shows `text` on the
// console; a final fault goes up in the command's result to the shell,
// which shows it on standard error and ends the program.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Room for the longest message: a port name, the system's text with its
// hint (a path escaped for display), and the fixed words around them.
inline constexpr size_t PORT_FAULT_TEXT_SIZE = 1536;

struct port_fault {
    // The layer's result code: an open_port_result, a write_port_result,
    // or a read_fault_code for a final fault.
    int32_t code = 0;
    // The system's error code when the fault arose (0 when none was set).
    int32_t system_error = 0;
    // A failed system read (or a read that could not be set up): the
    // program must end, and the port does no more I/O.
    bool final = false;
    // The message as it is shown, BEL characters and line end included.
    std::array<char, PORT_FAULT_TEXT_SIZE> text{};
};

// Results of opening a port.
enum open_port_result : int32_t {
    OPEN_OK = 0,
    OPEN_NO_NAME = -1,
    OPEN_FAILED = -2,       // the device cannot be opened (absent, in use, not allowed)
    OPEN_SETUP_FAILED = -3, // the line could not be set up (set_up_line)
    OPEN_TIMEOUTS_FAILED = -14,
};

// Results of setting up the line (set_up_line; its null-name refusal
// still says "set_comm_prop", the words operators have always seen),
// which an open reports as OPEN_SETUP_FAILED with the line's message.
// From PROP_NO_RECORD on the port is closed. The capability results (PROP_NO_RECORD to
// PROP_NO_TIMEOUTS) come from a driver's capability record, which only
// Windows has; a POSIX path that is not a terminal fails as
// PROP_QUERY_FAILED.
enum line_setup_result : int32_t {
    PROP_OK = 0,
    PROP_NO_NAME = -1,
    PROP_BAD_SPEED = -2,       // not in the line speed table
    PROP_NO_RECORD = -3,       // no capability record for the first pass
    PROP_QUERY_FAILED = -4,    // the first capability query failed
    PROP_NO_RECORD_AGAIN = -5, // ... for the second pass
    PROP_QUERY_FAILED_AGAIN = -6,
    PROP_NO_PARAMS = -7, // parity, speed, data bits, stop bits not settable
    PROP_NO_8_BITS = -9,
    PROP_NO_STOP_PARITY = -10, // one stop bit and no parity not settable
    PROP_NO_TIMEOUTS = -11,    // total and interval time-outs not offered
    PROP_GET_STATE_FAILED = -12,
    PROP_SET_STATE_FAILED = -13,
};

// Results of a write.
enum write_port_result : int32_t {
    WRITE_NO_NAME = -1, // kept for its value; a port object always has its name
    WRITE_NO_BUFFER = -2,
    WRITE_BAD_COUNT = -1, // a count of 0 or less; the same value as WRITE_NO_NAME
                          // (callers tell them apart by the message only)
    WRITE_FAILED = -3,
};

// The codes of a final fault, which the ending shows as "Return code N".
enum read_fault_code : int32_t {
    READ_SETUP_FAULT = 25, // bad arguments, or the read's time-outs could not be installed
    READ_FAULT = 26,       // the system read failed: the device has gone or hung up
};

// Fills fault with the code, the system error code, whether it is final,
// and the message formatted as printf does (cut at the text's room).
void set_port_fault(port_fault &fault, int32_t code, int32_t system_error, bool final, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 5, 6)))
#endif
    ;

// The pause after a final fault's message, before the program ends (5 s
// in the program): the operator can read it in a window that closes with
// the program.
void pause_before_ending(int32_t ms);

// Ends the process abnormally, without a core file or a crash report: the
// operator has been told what happened.
[[noreturn]] void end_without_core();
