// The emulated device's download receiver: takes the packets that follow
// the "download" command, checks their length field and CRC, answers each
// with ACK or NAK, puts the configuration and rules images back together
// and ends at the finish packet. Options name files for the received
// images and for a log of every packet, and inject faults into the answers.
#include "sim/download_receiver.h"

#include "sim/link.h"
#include "sim/sim_options.h"

#include "common/device_protocol.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The header and the finish packet are of one length; the header's
// fields as they follow the length field.
constexpr int HEADER_PACKET = sizeof(dwn_header_packet);
constexpr int NAME_FIELD = sizeof(dwn_header_packet::name);
constexpr int SIZE_FIELD = sizeof(dwn_header_packet::size);
static_assert(sizeof(dwn_finish_packet) == sizeof(dwn_header_packet));

constexpr int CONF_CAPACITY = static_cast<int>(CONFIG_IMAGE_SIZE);
constexpr int RULES_CAPACITY = static_cast<int>(RULE_RECORD_COUNT * RULE_RECORD_SIZE);
constexpr int BYTE_TIMEOUT_MS = 1000; // between the bytes of one packet
constexpr int SILENCE_MS = 60000;     // longest a silent device stays in the session

// The options, as --help tells them.
constexpr char USAGE[] = "Download receiver (packets are numbered from 1, the configuration header):\n"
                         "  --dl-conf-out FILE   write the configuration image once it is complete\n"
                         "  --dl-rules-out FILE  write the rule records once they are complete\n"
                         "  --dl-log FILE        append one line per packet: number, kind, size, answer\n"
                         "  --dl-wait MS         wait for the next packet (default 3000)\n"
                         "  --dl-nak P:K         answer NAK to the first K sends of packet P\n"
                         "  --dl-nak-always P    answer NAK to every send of packet P\n"
                         "  --dl-foreign P[:B]   answer byte B (default 0x3f) to packet P\n"
                         "  --dl-vanish P        exit (the line hangs up) when packet P arrives\n"
                         "  --dl-silent P        give no answer to packet P, nor to anything after it\n"
                         "                       until the host reopens the line\n";

// "P" or "P:N" with the second part optional when fallback >= 0.
void option_pair(const char *name, const char *value, int &first, int &second, int second_limit, int fallback)
{
    const char *rest = nullptr;
    first = static_cast<int>(sim_option_number(name, value, value, 1, 1000000, &rest));
    if (*rest == '\0' && fallback >= 0) {
        second = fallback;
        return;
    }
    if (*rest != ':')
        sim_bad_option(name, value);
    second = static_cast<int>(sim_option_number(name, rest + 1, value, 1, second_limit, nullptr));
}

void save_image(const char *path, const unsigned char *bytes, int size)
{
    if (path == nullptr)
        return;
    std::FILE *file = std::fopen(path, "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "brindlesim: cannot write %s\n", path);
        return;
    }
    if (size > 0)
        std::fwrite(bytes, 1, static_cast<size_t>(size), file);
    std::fclose(file);
}

// The CRC as the device checks it: polynomial 0x1021, most significant
// bit first, start value 0x1D0F, over the length field and the payload.
unsigned packet_crc(const unsigned char *bytes, int count)
{
    unsigned reg = 0x1D0F;
    for (int i = 0; i < count; ++i) {
        reg ^= static_cast<unsigned>(bytes[i]) << 8;
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 0x8000u) ? ((reg << 1) ^ 0x1021u) & 0xFFFFu : (reg << 1) & 0xFFFFu;
    }
    return reg;
}

} // namespace

void download_receiver::log_packet(int number, const char *kind, int size, const char *answer) const
{
    if (options_.log_out == nullptr)
        return;
    std::FILE *log = std::fopen(options_.log_out, "ab");
    if (log == nullptr)
        return;
    std::fprintf(log, "%d %s %d %s\n", number, kind, size, answer);
    std::fclose(log);
}

// Throws away what the host is still sending.
void download_receiver::drain_input()
{
    while (link_.read_byte(50) >= 0) {
    }
}

void download_receiver::answer(unsigned char byte)
{
    link_.write(&byte, 1);
}

// Handles the payload of a sound packet that is to be accepted. Returns
// false when the device cannot take it; sets finished at the finish packet.
bool download_receiver::take_packet(const unsigned char *packet, int length, image_state &image, int number,
                                    bool &finished)
{
    const unsigned char *payload = packet + 2;
    int payload_size = length - 4;
    char kind[24];

    if (image.filled < image.size) {
        unsigned char *target = image.kind == image_kind::conf ? conf_image_.data() : rules_image_.data();
        std::snprintf(kind, sizeof kind, "%s-data", image.kind == image_kind::conf ? "conf" : "rules");
        if (payload_size > image.size - image.filled) {
            log_packet(number, kind, payload_size, "NAK");
            return false;
        }
        std::memcpy(target + image.filled, payload, static_cast<size_t>(payload_size));
        image.filled += payload_size;
        log_packet(number, kind, payload_size, "ACK");
        if (image.filled == image.size)
            save_image(image.kind == image_kind::conf ? options_.conf_out : options_.rules_out, target, image.size);
        return true;
    }

    if (length == HEADER_PACKET && std::memcmp(payload, DWN_FINISH_MARK, sizeof DWN_FINISH_MARK - 1) == 0) {
        log_packet(number, "finish", 0, "ACK");
        finished = true;
        return true;
    }

    image_kind named = image_kind::none;
    if (length == HEADER_PACKET) {
        char name[NAME_FIELD + 1] = {};
        std::memcpy(name, payload, NAME_FIELD);
        if (std::strcmp(name, "conf") == 0)
            named = image_kind::conf;
        else if (std::strcmp(name, "rules") == 0)
            named = image_kind::rules;
    }
    if (named == image_kind::none) {
        log_packet(number, "unknown", payload_size, "NAK");
        return false;
    }

    int size = 0;
    int digits = 0;
    const unsigned char *field = payload + NAME_FIELD;
    while (digits < SIZE_FIELD && field[digits] >= '0' && field[digits] <= '9')
        size = size * 10 + (field[digits++] - '0');
    bool zero_padded = true;
    for (int i = digits; i < SIZE_FIELD; ++i)
        zero_padded = zero_padded && field[i] == 0;
    int capacity = named == image_kind::conf ? CONF_CAPACITY : RULES_CAPACITY;
    std::snprintf(kind, sizeof kind, "%s-header", named == image_kind::conf ? "conf" : "rules");
    if (digits == 0 || !zero_padded || size > capacity) {
        log_packet(number, kind, size, "NAK");
        return false;
    }
    image.kind = named;
    image.size = size;
    image.filled = 0;
    log_packet(number, kind, size, "ACK");
    if (size == 0)
        save_image(named == image_kind::conf ? options_.conf_out : options_.rules_out, nullptr, 0);
    return true;
}

namespace {

void read_nak(download_options &options, const char *name, const char *value)
{
    option_pair(name, value, options.nak_packet, options.nak_sends, 1000000, -1);
}

// The foreign byte must be one the host cannot take for an answer.
void read_foreign(download_options &options, const char *name, const char *value)
{
    option_pair(name, value, options.foreign_packet, options.foreign_byte, 0xFF, options.foreign_byte);
    if (options.foreign_byte == DWN_ACK || options.foreign_byte == DWN_NAK)
        sim_bad_option(name, value);
}

using record = download_options;

// Every option of the mode and what reads it.
constexpr auto OPTIONS = std::to_array<sim_option<record>>({
    {.name = "dl-conf-out", .target = &record::conf_out},
    {.name = "dl-rules-out", .target = &record::rules_out},
    {.name = "dl-log", .target = &record::log_out},
    {.name = "dl-wait", .target = &record::packet_wait_ms, .low = 1, .high = 600000},
    {.name = "dl-nak", .target = read_nak},
    {.name = "dl-nak-always", .target = &record::nak_always_packet, .low = 1, .high = 1000000},
    {.name = "dl-foreign", .target = read_foreign},
    {.name = "dl-vanish", .target = &record::vanish_packet, .low = 1, .high = 1000000},
    {.name = "dl-silent", .target = &record::silent_packet, .low = 1, .high = 1000000},
});

bool read_option(sim_options &options, const char *name, const char *value)
{
    return sim_table_option<record>(OPTIONS, options.download, name, value);
}

bool is_switch(const char *name)
{
    return sim_table_switch<record>(OPTIONS, name);
}

} // namespace

const sim_mode_options download_option_table = {read_option, is_switch, USAGE};

download_receiver::download_receiver(sim_link &link, const download_options &options) : link_(link), options_(options)
{
}

void download_receiver::session()
{
    image_state image;
    int number = 1; // the packet being received; resends keep the number
    int sends = 0;  // sends of it received so far
    std::array<unsigned char, DWN_MAX_PACKET> packet{};

    for (;;) {
        // The first byte of the next packet; none when none came in time or
        // the host reopened its port (it is then talking to the
        // interpreter again) or the link is gone.
        int first = link_.wait_first_byte(options_.packet_wait_ms);
        if (first < 0)
            return;
        if (first != 0) {
            // Packets are at most 64 bytes, so their first byte is 0: this is
            // the host talking to the interpreter again.
            return;
        }
        ++sends;
        int second = link_.read_byte(BYTE_TIMEOUT_MS);
        if (second < 0) {
            log_packet(number, "short", 0, "NAK");
            answer(DWN_NAK);
            continue;
        }
        int length = second;
        if (length < DWN_MIN_PACKET || length > DWN_MAX_PACKET) {
            drain_input();
            log_packet(number, "bad-length", length, "NAK");
            answer(DWN_NAK);
            continue;
        }
        packet[0] = 0;
        packet[1] = static_cast<unsigned char>(length);
        const int rest = link_.read_bytes(packet.data() + 2, length - 2, BYTE_TIMEOUT_MS);
        if (rest == -2)
            return;
        const int got = 2 + rest;
        if (got < length) {
            log_packet(number, "short", got, "NAK");
            answer(DWN_NAK);
            continue;
        }
        unsigned crc = (static_cast<unsigned>(packet[static_cast<size_t>(length - 2)]) << 8) |
                       packet[static_cast<size_t>(length - 1)];
        if (packet_crc(packet.data(), length - 2) != crc) {
            log_packet(number, "bad-crc", length, "NAK");
            answer(DWN_NAK);
            continue;
        }

        if (number == options_.vanish_packet)
            link_.vanish();
        if (number == options_.silent_packet) {
            log_packet(number, "silent", length, "none");
            // A device fallen silent: takes up whatever comes without a
            // word until the host reopens its port or the link goes, so
            // that the interpreter's prompt cannot pass for an answer
            // while the host still waits for one.
            link_.ignore_until_reopen(SILENCE_MS);
            return;
        }
        if (number == options_.nak_always_packet || (number == options_.nak_packet && sends <= options_.nak_sends)) {
            log_packet(number, "refused", length, "NAK");
            answer(DWN_NAK);
            continue;
        }
        if (number == options_.foreign_packet) {
            char text[8];
            std::snprintf(text, sizeof text, "0x%02x", static_cast<unsigned>(options_.foreign_byte));
            log_packet(number, "foreign", length, text);
            answer(static_cast<unsigned char>(options_.foreign_byte));
            continue;
        }

        bool finished = false;
        if (!take_packet(packet.data(), length, image, number, finished)) {
            answer(DWN_NAK);
            continue;
        }
        answer(DWN_ACK);
        ++number;
        sends = 0;
        if (finished)
            return;
    }
}
