// The device's side of the wire as both ends speak it: the dialogues
// (device/) send and expect these bytes, texts and packets, and the
// emulator (sim/) answers with the same, so that the two cannot drift
// apart.
//
//   DEVICE_PROMPT                              the interpreter's prompt
//   DEVICE_* commands and texts                version, serial test
//   CONFIG_IMAGE_SIZE, RULE_RECORD_*           the images' sizes (the records
//                                              check theirs against these)
//   DWN_ACK, DWN_NAK, DWN_*_PACKET, DWN_FINISH_MARK,
//   dwn_header_packet, dwn_finish_packet       the download's packets and answers
//   FIRMWARE_*                                 the firmware loader's line, bytes and greeting
#pragma once

#include <cstddef>
#include <cstdint>

// What the interpreter shows when it waits for a command.
inline constexpr char DEVICE_PROMPT[] = "Brindl> ";

// Ends whatever the interpreter is doing (the serial test among others).
inline constexpr unsigned char DEVICE_INTERRUPT = 0x03;

// The version request and the reply's words: "<product> ... Version N.NN".
inline constexpr char DEVICE_VERSION_COMMAND[] = "version";
inline constexpr char DEVICE_PRODUCT_NAME[] = "Brindlebox";
inline constexpr char DEVICE_VERSION_TAG[] = "Version ";

// The serial test: the command, and the line the interpreter answers it
// with before it echoes every byte until DEVICE_INTERRUPT.
inline constexpr char DEVICE_SERIAL_TEST_COMMAND[] = "serialtest";
inline constexpr char DEVICE_SERIAL_TEST_ANSWER[] = "Begin serial test: end with <ctrl>-c";

// ---- Images ----

// The configuration image and the rule table, as the download sends them.
inline constexpr size_t CONFIG_IMAGE_SIZE = 904;
inline constexpr size_t RULE_RECORD_SIZE = 28;
inline constexpr size_t RULE_RECORD_COUNT = 30;

// ---- Download ----
//
// Packet: length L (2 bytes, big-endian, counts the whole packet), L - 4
// payload bytes, CRC-16 of everything before it (2 bytes, big-endian);
// the device answers each with one byte.

inline constexpr uint8_t DWN_ACK = 0x06;
inline constexpr uint8_t DWN_NAK = 0x15;

inline constexpr int32_t DWN_MIN_PACKET = 5;  // one payload byte
inline constexpr int32_t DWN_DATA_MAX = 60;   // image bytes in one data packet
inline constexpr int32_t DWN_FRAME_BYTES = 4; // length field and CRC
inline constexpr int32_t DWN_MAX_PACKET = DWN_DATA_MAX + DWN_FRAME_BYTES;

inline constexpr char DWN_FINISH_MARK[] = "-cestfini-";

// The header packet that names an image and gives its size in decimal.
struct dwn_header_packet {
    uint8_t length[2];
    char name[12]; // "conf" or "rules", zero-padded
    char size[5];  // decimal digits, zero-padded
    uint8_t crc[2];
};
static_assert(sizeof(dwn_header_packet) == 21);
static_assert(offsetof(dwn_header_packet, name) == 2);
static_assert(offsetof(dwn_header_packet, size) == 14);
static_assert(offsetof(dwn_header_packet, crc) == 19);

// The packet that ends the transfer.
struct dwn_finish_packet {
    uint8_t length[2];
    char mark[10]; // "-cestfini-"
    uint8_t zero[7];
    uint8_t crc[2];
};
static_assert(sizeof(dwn_finish_packet) == 21);
static_assert(offsetof(dwn_finish_packet, mark) == 2);
static_assert(offsetof(dwn_finish_packet, zero) == 12);
static_assert(offsetof(dwn_finish_packet, crc) == 19);
static_assert(sizeof(DWN_FINISH_MARK) - 1 == sizeof(dwn_finish_packet::mark));

// ---- Firmware loader ----

// The loader's line speed, whatever the interpreter ran at.
inline constexpr int32_t FIRMWARE_SPEED = 19200;

// What the host sends the loader: the sync character after the prompt,
// the identifier, then records each ended by a carriage return.
inline constexpr unsigned char FIRMWARE_SYNC = 0x16;
inline constexpr char FIRMWARE_IDENTIFIER_NAME[] = "BrNdBx";
inline constexpr char FIRMWARE_IDENTIFIER[] = "BrNdBx1.0";
inline constexpr unsigned char FIRMWARE_RECORD_END = 0x0D;

// What the loader sends: its prompt, and one byte for each thing sent
// to it.
inline constexpr unsigned char FIRMWARE_PROMPT = 0x05;
inline constexpr unsigned char FIRMWARE_ACK = 0x06;
inline constexpr unsigned char FIRMWARE_REPLY_NO_START = 0x11;
inline constexpr unsigned char FIRMWARE_REPLY_BAD_CHECKSUM = 0x12;
inline constexpr unsigned char FIRMWARE_REPLY_VALIDATION = 0x15;
inline constexpr unsigned char FIRMWARE_REPLY_BUFFER_FULL = 0x17;
inline constexpr unsigned char FIRMWARE_REPLY_FATAL = 0x18;

// The host's windows that the loader's pace must suit: after the prompt
// it caught, the host takes up what follows for FIRMWARE_PROMPT_REST_MS
// before it sends the sync character, and waits FIRMWARE_SYNC_REST_MS for
// more after the first byte of the sync acknowledgement; a record's reply
// must come within FIRMWARE_RECORD_REPLY_MS of the record.
inline constexpr int32_t FIRMWARE_PROMPT_REST_MS = 100;
inline constexpr int32_t FIRMWARE_SYNC_REST_MS = 30;
inline constexpr int32_t FIRMWARE_RECORD_REPLY_MS = 100;
