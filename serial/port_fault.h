// A failure of the serial port layer, as a value the caller decides about.
//
//   port_fault fault;                      filled by serial_port's calls
//   set_port_fault(fault, code, ...)       how the layer fills one
//   fault.text                             the message, exactly as shown
//   pause_before_ending(), end_without_core()
//                                          the pieces of the ending after
//                                          a final fault (commands/port_faults.h
//                                          puts them together)
//
// The layer itself prints nothing: the command shows `text` (to the
// console, or for a final fault to standard error) and, for a final fault,
// ends the program.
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

// The 5 s pause after a final fault's message, before the program ends:
// the operator can read it in a window that closes with the program.
void pause_before_ending();

// Ends the process abnormally, without a core file or a crash report: the
// operator has been told what happened.
[[noreturn]] void end_without_core();
