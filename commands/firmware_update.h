// The whole firmware update as the firmware command runs it, with every
// message: the file opened and checked, the dialogue with the device and
// its loader (device/firmware.h), the port given up afterwards.
//
//   update_firmware   one update; the tests, the benchmark and the fuzz
//                     target run it as the command does after its question
#pragma once

#include "commands/firmware_console.h"
#include "commands/firmware_messages.h"

#include <cstdint>

// Replaces the device's firmware with the records of the Intel HEX file
// file_name, through the port named port_name ("COMn", or on POSIX a
// device path), which it opens and closes. One of the firmware results,
// after its messages; "Disconnected" once the port has been opened. A
// read of the port that failed for good (FIRMWARE_PORT_LOST) shows
// nothing: its final fault goes to final_fault, for the program to end
// with it.
firmware_result update_firmware(const char *port_name, const char *file_name, const firmware_settings &settings,
                                port_fault &final_fault);
// The same where a lost port is seen in the result alone.
firmware_result update_firmware(const char *port_name, const char *file_name, const firmware_settings &settings = {});
