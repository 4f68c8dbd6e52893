// The device's side of the wire as both ends speak it: the dialogues
// (device/) send and expect these bytes, texts and packets, and the
// emulator (sim/) answers with the same, so that the two cannot drift
// apart.
//
//   DEVICE_PROMPT                              the interpreter's prompt
//   DWN_ACK, DWN_NAK, DWN_*_PACKET, DWN_FINISH_MARK,
//   dwn_header_packet, dwn_finish_packet       the download's packets and answers
//   FIRMWARE_*                                 the firmware loader's line, bytes and greeting
#pragma once

#include <cstddef>
#include <cstdint>

// What the interpreter shows when it waits for a command.
inline constexpr char DEVICE_PROMPT[] = "Brindl> ";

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
