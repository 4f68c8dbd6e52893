// The download protocol: the configuration image and the rule records go
// to the device as length-framed, CRC-checked packets, each acknowledged
// with one byte before the next is sent.
//
// Packet: length L (2 bytes, big-endian, counts the whole packet), L - 4
// payload bytes, CRC-16 of everything before it (2 bytes, big-endian).
//
// The interface, in the order one uses it:
//   dwn_download      the whole download over a connected port: the command
//                     word, the echo, both images and the finish packet;
//                     a result and, on failure, a dwn_failure to show
//   download_watcher  told when each image has been acknowledged
//   dwn_write_pkt, dwn_write_file, dwn_take_echo
//                     its steps, for tests and measurements
//   dwn_crc, dwn_build_header, dwn_build_finish, dwn_seal_pkt
//                     the packets' layout and seal
// Nothing here prints: the command shows the results.
#pragma once

#include "common/device_protocol.h"
#include "common/device_timing.h"
#include "serial/serial_port.h"

#include <cstddef>
#include <cstdint>

inline constexpr int32_t DWN_MAX_SENDS = 5; // sends of one packet before giving up
inline constexpr int32_t DWN_ECHO_SIZE = 64; // echo of the command line taken up, at most
inline constexpr uint16_t DWN_CRC_START = 0xFFFF; // register start of the augmented form

// Runs the CRC (polynomial 0x1021, most significant bit first) in its
// augmented table form over count bytes from the given register. From
// 0xFFFF over a packet whose CRC field is zero it gives the packet's CRC;
// over a whole packet as sent it gives 0.
uint16_t dwn_crc(uint16_t reg, const uint8_t *bytes, int32_t count);

// Zeroes the packet and fills in a header's name and size. The size must
// fit in five digits; longer texts are cut.
void dwn_build_header(dwn_header_packet &packet, const char *name, uint32_t size);

// Zeroes the packet and fills in the finish mark.
void dwn_build_finish(dwn_finish_packet &packet);

// Writes len into the length field of the len-byte packet in pp and the
// CRC of everything before it into its last two bytes. len >= 5.
void dwn_seal_pkt(uint8_t *pp, int32_t len);

// Results of dwn_write_pkt besides len.
enum dwn_packet_result : int32_t {
    DWN_PKT_NO_BUFFER = -1,
    DWN_PKT_TOO_SHORT = -2,
    DWN_PKT_WRITE_FAILED = -3,
    DWN_PKT_NO_REPLY = -4,
    DWN_PKT_FOREIGN_REPLY = -5, // neither ACK nor NAK
    DWN_PKT_REFUSED = -6,       // NAK to every send
    DWN_PKT_PORT_LOST = -7,     // the read of the reply failed for good: the port does no more I/O
};

// Results of dwn_write_file besides len.
enum dwn_file_result : int32_t {
    DWN_FILE_NO_IMAGE = -1,
    DWN_FILE_EMPTY = -2,
    DWN_FILE_PACKET_FAILED = -3,
};

// What went wrong, for the messages of the step that failed: each level
// fills in its own part, from the packet up.
struct dwn_failure {
    int32_t packet = 0;   // the dwn_packet_result of the packet that failed; 0: no packet failed
    int32_t file = 0;     // the dwn_file_result of the image data that failed; 0: not in the data
    int32_t received = 0; // DWN_PKT_NO_REPLY: what the read of the reply returned
    uint8_t reply = 0;    // DWN_PKT_FOREIGN_REPLY: the byte received
    bool rules_beyond_table = false; // a rule count beyond the table: no rule header was sent
    port_fault fault{};   // the port's fault behind DWN_PKT_WRITE_FAILED, DWN_PKT_PORT_LOST
                          // and DWN_COMMAND_NOT_WRITTEN
};

// Seals the len-byte packet in pp (payload at offset 2) and sends it, up
// to five times while the device answers NAK, each reply awaited for the
// timing's download_reply_ms. Returns len when acknowledged, else one of
// the results above with failure filled in.
int32_t dwn_write_pkt(serial_port &port, const device_timing &timing, uint8_t *pp, int32_t len, dwn_failure &failure);

// Sends len bytes of an image as data packets of at most 60 bytes.
// Returns len, or one of the results above with failure filled in.
int32_t dwn_write_file(serial_port &port, const device_timing &timing, const uint8_t *bp, int32_t len,
                       dwn_failure &failure);

// The images a download sends, exactly as they lie in memory: the
// configuration image, and the first rule_count records of a table of
// rule_capacity records of rule_size bytes.
struct dwn_images {
    const uint8_t *conf;
    int32_t conf_size;
    const uint8_t *rules;
    int32_t rule_count;
    int32_t rule_capacity;
    int32_t rule_size;
};

// Results of dwn_download: the step that failed.
enum dwn_download_result : int32_t {
    DWN_OK = 0,
    DWN_CONF_HEADER_FAILED = -1,
    DWN_CONF_DATA_FAILED = -2,
    DWN_RULES_HEADER_FAILED = -3, // also a rule count beyond the table (dwn_failure::rules_beyond_table)
    DWN_RULES_DATA_FAILED = -4,
    DWN_FINISH_FAILED = -5,
    DWN_COMMAND_NOT_WRITTEN = -6, // the command word did not reach the port: nothing else was sent
    DWN_PORT_LOST = -7,           // a read failed for good: the port does no more I/O
};

// Told of the download's progress while it runs.
class download_watcher {
  public:
    // The configuration image has been acknowledged; then the rules.
    virtual void conf_sent() = 0;
    virtual void rules_sent() = 0;

  protected:
    ~download_watcher() = default;
};

// Takes up what the device echoes of the download command line (and what
// it may add, such as "\r\nOK\r\n"): waits up to the timing's
// echo_first_byte_ms for its first byte, then reads on until a read of the
// rest with download_echo_rest_ms gets nothing, DWN_ECHO_SIZE bytes at
// most. Returns the bytes taken up (0: the device echoed nothing; on a
// port that failed for good, what came before).
int32_t dwn_take_echo(serial_port &port, const device_timing &timing);

// Gives the device its download command, takes up the echo
// (dwn_take_echo), then sends the configuration image, the rule records
// and the finish packet. DWN_OK, or the step that failed with failure
// filled in.
dwn_download_result dwn_download(serial_port &port, const device_timing &timing, const dwn_images &images,
                                 download_watcher &watcher, dwn_failure &failure);
